// A network namespace of the calling process's own, with its loopback up, for tests that need
// fixed ports (the client's 10000) without meeting anyone else's. Needs root; the caller skips
// without it.
#pragma once

#include <string>

namespace support {

// Moves the calling thread, and every process it starts from now on, into a new network
// namespace. Call it before any other thread starts. Returns false with why when it cannot.
bool enterPrivateNetwork(std::string& why);

} // namespace support
