/*
 * Escapes one byte at a time, so a letter that UTF-8 stores in two bytes comes out as two \xNN
 * groups.
 */
#include "LogText.h"

namespace server {

std::string logText(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, byte 0xE9 would be negative and index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') {
            out += '\\';
            out += ch;
        } else if (c >= 0x20 && c < 0x7F) {
            out += ch;
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
    }
    return out;
}

} // namespace server
