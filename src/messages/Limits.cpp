/*
 * Accepts only ASCII digits and letters, whatever the locale, up to kMaxCredential bytes; empty
 * text passes, having no character to fail.
 */
#include "Limits.h"

#include <algorithm>

namespace messages {

bool isCredentialCharacter(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool validCredential(std::string_view text) {
    return text.size() <= kMaxCredential && std::all_of(text.begin(), text.end(), [](char c) {
               return isCredentialCharacter(static_cast<unsigned char>(c));
           });
}

} // namespace messages
