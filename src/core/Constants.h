// The numbers and settings the program relies on. The program uses the defaults; tests may
// build a context with other ports and a shorter retry delay.
#pragma once

#include "Limits.h"
#include "Settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace core {

inline constexpr int kServerTableSize = 21;

struct Constants {
    std::uint16_t serverPort = 10000;
    std::uint16_t localGamePort = 12345;
    std::uint8_t versionMajor = messages::version::major;
    std::uint8_t versionMinor = messages::version::minor;
    std::uint8_t versionRevision = messages::version::revision;
    std::int32_t retryDelayMs = 10000;
    std::int32_t probeCeilingMs = 1000;
    std::string masterHost = settings::kMasterHost;
    std::string webAddress = settings::kWebAddress;
    std::string windowTitle = settings::kWindowTitle;
    // Bytes waiting for a local game that stopped reading: past this it counts as gone.
    std::size_t maxGameQueueBytes = 16 * 1024 * 1024;
};

} // namespace core
