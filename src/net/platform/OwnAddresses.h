// The machine's own name answered as Windows answers it: with the addresses of its interfaces,
// whatever the hosts file and DNS say. A namespace or a fresh install may resolve its own name
// nowhere, and every connect and listen looks that name up first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ws::detail {

// True when name is this machine's host name, whatever its case.
bool IsOwnName(const std::string& name);

// The IPv4 addresses of the interfaces that are up (network order), loopback last; 127.0.0.1
// alone when there is none, as on a machine without a network.
std::vector<std::uint32_t> OwnAddresses();

} // namespace ws::detail
