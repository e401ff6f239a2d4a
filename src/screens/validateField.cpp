#include "validateField.h"

#include "Limits.h"

namespace screens {

FieldCheck validateField(const std::string& text) {
    // The length wins: the characters of a long text are not looked at.
    if (text.size() > messages::kMaxCredential) {
        return {false, kTooLongText};
    }
    for (const char c : text) {
        if (!messages::isCredentialCharacter(static_cast<unsigned char>(c))) {
            return {false, kInvalidCharacterText};
        }
    }
    return {};
}

} // namespace screens
