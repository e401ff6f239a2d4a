// Constants for a client under test: a fake master server's port on loopback, a game port of
// its own and a short retry delay, so that tests run in parallel and quickly.
#pragma once

#include "Constants.h"
#include "TestPorts.h"

namespace support {

inline core::Constants testConstants(std::uint16_t masterPort, std::int32_t retryDelayMs = 300) {
    core::Constants c;
    c.masterHost = "127.0.0.1";
    c.serverPort = masterPort;
    c.localGamePort = UnusedPort();
    c.retryDelayMs = retryDelayMs;
    return c;
}

} // namespace support
