// The server's reading of what the client sends: exactly the fields the encoders write.
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {
// A text message as the reader hands it on: without its 0x00 terminator.
std::string body(std::string message) {
    // Drops the last byte whatever it is, so the message must be non-empty and end in its
    // terminator; pop_back on an empty string is undefined.
    message.pop_back();
    return message;
}
} // namespace

// Encoder and reader are checked against each other first, then the reader alone on malformed
// text. An empty password is a valid field: the account request for ann ends in two commas and
// reads back as "".
TEST(ClientRequestReading, CredentialsTakeExactlyTheirFields) {
    const auto login = messages::readLogin(body(messages::loginRequest("bob", "pw1")));
    ASSERT_TRUE(login);
    EXPECT_EQ(login->name, "bob");
    EXPECT_EQ(login->password, "pw1");
    const auto account = messages::readAccount(body(messages::accountRequest("ann", "")));
    ASSERT_TRUE(account);
    EXPECT_EQ(account->name, "ann");
    EXPECT_EQ(account->password, "");

    // The two requests differ in their ending as well as their first byte: an account closes with
    // a comma, a login does not. Each reader refuses the other's form.
    EXPECT_FALSE(messages::readLogin("\x03,bob,pw1,"));   // an account's trailing comma
    EXPECT_FALSE(messages::readLogin("\x03,bob"));        // no password
    EXPECT_FALSE(messages::readAccount("\x04,bob,pw1"));  // no trailing comma
    EXPECT_FALSE(messages::readAccount("\x04,bob,pw,x")); // something after it
}

// For "a,b,3" with 4 slots the text after the first comma is "a,b,3,4,". The final comma closes
// the slot count, the comma before it ends the name, and everything earlier belongs to the name.
// Reading from the front would take "a" as the name.
TEST(ClientRequestReading, GameNameMayHoldCommasSlotsAreReadFromTheEnd) {
    const auto game = messages::readCreateGame(body(messages::createGameRequest("a,b,3", 4)));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->name, "a,b,3");
    EXPECT_EQ(game->slotCount, 4);
    const auto unnamed = messages::readCreateGame("\x05,,2,");
    ASSERT_TRUE(unnamed);
    EXPECT_EQ(unnamed->name, "");
    // In order: a slot count that is no number, one field where two are needed, no closing comma,
    // no comma after the first byte, and an empty slot count.
    for (const std::string& bad : {"\x05,g,x,"s, "\x05,g,"s, "\x05,g,3"s, "\x05g,3,"s, "\x05,,"s}) {
        EXPECT_FALSE(messages::readCreateGame(bad)) << bad;
    }
}

TEST(ClientRequestReading, LeavingAndTheCurrentHelloAsTheirBytes) {
    // The leave codes are -1 and -2 as 32-bit little-endian two's complement, so the low byte
    // comes first: -2 is FF FF FF FE in value and FE FF FF FF on the wire.
    EXPECT_EQ(messages::leaveBytes(messages::leaveLobby), "\xFF\xFF\xFF\xFF"s);
    EXPECT_EQ(messages::leaveBytes(messages::leaveGame), "\xFE\xFF\xFF\xFF"s);
    EXPECT_EQ(messages::currentVersionHello(), "\x01\x00\x01\x04"s);
}

// The limit is inclusive: a to o is 15 letters and passes, a to p is 16 and fails. Empty text
// counts as valid, and a byte above 0x7F is refused even where a locale would call it a letter.
TEST(Limits, CredentialsAreUpToFifteenAsciiLettersAndDigits) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"", true},     {"AZaz09", true}, {"abcdefghijklmno", true}, {"abcdefghijklmnop", false},
        {"a_b", false}, {"a b", false},   {"caf\xE9", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messages::validCredential(c.text), c.valid) << c.text;
    }
}
