// Ports for tests come from below the kernel's ephemeral range (32768 and up by default):
// outgoing connections, also those bound to 127.0.0.2 and up, never take one of these, so a
// test's listeners on several loopback addresses at one port number do not meet them. Each
// process walks its own stretch of the range.
#pragma once

#include "Fd.h"

#include <cstdint>
#include <string>

namespace support {

// A listener on the next test port free at address; throws when none is.
Fd listenOnTestPort(const std::string& address, int backlog, std::uint16_t& port);

// A loopback port that nobody listens on (bound and closed again), outside the ephemeral range.
std::uint16_t UnusedPort();

} // namespace support
