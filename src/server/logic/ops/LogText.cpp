/*
 * Turns text into printable ASCII byte by byte; logWord leaves a plain name bare and otherwise
 * puts logText's result in quotes.
 */
#include "logic/ops/LogText.h"

#include <algorithm>

namespace server {

std::string logText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            // High nibble first, always two digits: a line feed, 0x0A, becomes \x0a.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

std::string logWord(std::string_view text) {
    // An empty name does not count as plain, so it shows as "" and not as a gap.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    return plain ? std::string(text) : "\"" + logText(text) + "\"";
}

} // namespace server
