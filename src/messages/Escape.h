// The escape of relay packets on the server link: a packet there never holds 0x00, which
// travels as 0xFF; every 0xFF read back is 0x00 (so a real 0xFF arrives as 0x00).
#pragma once

#include <algorithm>
#include <string>

namespace messages {

inline constexpr char kEscapedZero = '\xFF';

inline std::string escaped(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\0', kEscapedZero);
    return bytes;
}

inline std::string unescaped(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), kEscapedZero, '\0');
    return bytes;
}

inline char escapedByte(char c) {
    return c == '\0' ? kEscapedZero : c;
}

inline char unescapedByte(char c) {
    return c == kEscapedZero ? '\0' : c;
}

} // namespace messages
