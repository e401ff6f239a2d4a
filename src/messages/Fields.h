// Cutting messages into fields. A split keeps every field, empty ones included; reading a field
// the message does not have, or a number that is not one, fails with FieldError, which ends the
// handling of that one message.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace messages {

class FieldError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Fields = std::vector<std::string>;

// "a,,b," gives "a", "", "b", "": n separators always give n + 1 fields.
Fields splitFields(std::string_view text, char separator);

// Field number i (from 0).
const std::string& field(const Fields& fields, std::size_t i);
// Field number i read as a whole number.
std::int32_t numberField(const Fields& fields, std::size_t i);
// Field number i read as any number (a flag written "1.0" is 1 too).
double realField(const Fields& fields, std::size_t i);

std::string_view trimSpaces(std::string_view text);

// Text read as a number the way the servers write them: surrounding spaces and a sign allowed.
template <class Number> std::optional<Number> parseNumber(std::string_view text) {
    text = trimSpaces(text);
    if (text.size() > 1 && text.front() == '+' && text[1] != '-') {
        text.remove_prefix(1);
    }
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end) {
        return std::nullopt;
    }
    return value;
}

} // namespace messages
