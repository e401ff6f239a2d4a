// The rule for user names and passwords: at most 15 letters and digits, empty allowed.
#include "validateField.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
    std::string text;
    std::string message; // empty: acceptable
};

const std::string kTooLong = "Exceeds maximum length of 15 characters";
const std::string kInvalid = "Invalid Character";

TEST(ValidateField, AcceptsUpToFifteenLettersAndDigitsAndNamesTheFirstFault) {
    const std::vector<Case> cases = {
        {"", ""},
        {"a", ""},
        {"abcdefghijklmno", ""}, // 15
        {"ABCDEFGHIJKLMNO", ""},
        {"0123456789", ""},
        {"Bob42xYZ", ""},
        {"azAZ09", ""},
        {"abcdefghijklmnop", kTooLong}, // 16
        {"ABCDEFGHIJKLMNOP", kTooLong},
        // The length is checked first: the characters of a long text do not matter.
        {"abc def ghi jkl!", kTooLong},
        {std::string(40, ' '), kTooLong},
        {"bob smith", kInvalid},
        {" bob", kInvalid},
        {"bob ", kInvalid},
        {"bob_1", kInvalid},
        {"bob.1", kInvalid},
        {"bob,1", kInvalid},
        // Neighbours of the allowed ranges.
        {"/", kInvalid},
        {":", kInvalid},
        {"@", kInvalid},
        {"[", kInvalid},
        {"`", kInvalid},
        {"{", kInvalid},
        {std::string("ab\0c", 4), kInvalid},
        // Bytes from 0x80 up, including the Latin-1 letters.
        {"bob\x80", kInvalid},
        {"\xE9t\xE9", kInvalid},
        {"\xC0", kInvalid},
        {"\xFF", kInvalid},
        {"abcdefghijklmn\xE9", kInvalid}, // 15 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        const screens::FieldCheck check = screens::validateField(c.text);
        EXPECT_EQ(check.acceptable, c.message.empty());
        EXPECT_EQ(check.message, c.message);
    }
}

} // namespace
