/*
 * Writes bytes as uppercase pairs parted by single spaces.
 */
#include "HexBytes.h"

#include <cstdio>

namespace support {

std::string hexBytes(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (const char c : bytes) {
        // Without the cast a signed 0xFF would print as FFFFFFFF, cut to FFF.
        std::snprintf(pair, sizeof pair, "%02X ", static_cast<unsigned char>(c));
        out += pair;
    }
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

} // namespace support
