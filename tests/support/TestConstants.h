// Constants for a client under test: a fake master server's port on loopback and a short
// retry delay, so that tests run in parallel and quickly.
#pragma once

#include "Constants.h"

namespace support {

inline core::Constants testConstants(std::uint16_t masterPort, std::int32_t retryDelayMs = 300) {
    core::Constants c;
    c.masterHost = "127.0.0.1";
    c.serverPort = masterPort;
    c.retryDelayMs = retryDelayMs;
    return c;
}

} // namespace support
