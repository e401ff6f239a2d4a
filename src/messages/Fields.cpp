/*
 * Splits text into owned strings and reads single fields with checks. numberField and realField go
 * through field, so a missing index and an unreadable number both end in FieldError.
 */
#include "Fields.h"

namespace messages {

Fields splitFields(std::string_view text, char separator) {
    Fields pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // What follows the last separator is a field too, even when empty, so empty text gives one
        // empty field.
        if (at == std::string_view::npos) {
            pieces.emplace_back(text.substr(start));
            return pieces;
        }
        pieces.emplace_back(text.substr(start, at - start));
        start = at + 1;
    }
}

// The reference points into fields and lasts only as long as that vector is unchanged.
const std::string& field(const Fields& fields, std::size_t i) {
    if (i >= fields.size()) {
        throw FieldError("the message has no field " + std::to_string(i));
    }
    return fields[i];
}

std::int32_t numberField(const Fields& fields, std::size_t i) {
    const auto value = parseNumber<std::int32_t>(field(fields, i));
    if (!value) {
        throw FieldError("field " + std::to_string(i) + " is not a number");
    }
    return *value;
}

double realField(const Fields& fields, std::size_t i) {
    const auto value = parseNumber<double>(field(fields, i));
    if (!value) {
        throw FieldError("field " + std::to_string(i) + " is not a number");
    }
    return *value;
}

std::string_view trimSpaces(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

} // namespace messages
