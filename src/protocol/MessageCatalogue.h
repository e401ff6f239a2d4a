// The messages the client sends, each built from its fields.
#pragma once

#include <cstdint>
#include <string>

namespace protocol {

// 0x01, then the program version as three byte values.
std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision);

} // namespace protocol
