/*
 * Builds the version message as four raw bytes, so a version part of 0 stays inside the string.
 */
#include "MessageCatalogue.h"

namespace protocol {

std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision) {
    return std::string{'\x01', static_cast<char>(major), static_cast<char>(minor),
                       static_cast<char>(revision)};
}

} // namespace protocol
