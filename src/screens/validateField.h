// The rule for user names and passwords: at most 15 letters and digits; empty passes.
#pragma once

#include <string>

namespace screens {

inline constexpr const char* kTooLongText = "Exceeds maximum length of 15 characters";
inline constexpr const char* kInvalidCharacterText = "Invalid Character";

struct FieldCheck {
    bool acceptable = true;
    // Empty when acceptable.
    std::string message;
};

FieldCheck validateField(const std::string& text);

} // namespace screens
