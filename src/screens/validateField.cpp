#include "validateField.h"

namespace screens {

namespace {
constexpr std::size_t kMaxLength = 15;

bool allowed(unsigned char c) {
    // Upper case is compared as lower case, so both are allowed.
    if (c >= 'A' && c <= 'Z') {
        c = static_cast<unsigned char>(c - 'A' + 'a');
    }
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z');
}
} // namespace

FieldCheck validateField(const std::string& text) {
    // The length wins: the characters of a long text are not looked at.
    if (text.size() > kMaxLength) {
        return {false, kTooLongText};
    }
    for (const char c : text) {
        if (!allowed(static_cast<unsigned char>(c))) {
            return {false, kInvalidCharacterText};
        }
    }
    return {};
}

} // namespace screens
