// The lobby server's own figures read off its metrics listener, for the benchmarks to print
// beside what they measure from outside.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace bench {

// A port on 127.0.0.1 free a moment ago, for --metrics-listen.
std::uint16_t freeLoopbackPort();
// The largest value of the series of a family (any labels) in /metrics on 127.0.0.1:port;
// nothing when the page or the family is not there.
std::optional<double> largestOf(std::uint16_t port, const std::string& family);

} // namespace bench
