// Every message the client sends, byte for byte, and the field split the replies are read with.
#include "MessageCatalogue.h"
#include "Fields.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Requests with text fields end in 0x00, while the one-byte requests and the hello carry no
// terminator. The s suffix is needed wherever a 0x00 is expected, because a plain literal would
// stop there. Separators in a game name go out unchanged, a join request is sent as given, and
// only relayUp turns 00 into FF.
TEST(MessageCatalogue, EveryRequestByteForByte) {
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"versionHello", messages::versionHello(0, 1, 4), "\x01\x00\x01\x04"s},
        {"serverListRequest", messages::serverListRequest(), "\x02"s},
        {"loginRequest", messages::loginRequest("bob", "pw1"), "\x03,bob,pw1\x00"s},
        {"loginRequest empty", messages::loginRequest("", ""), "\x03,,\x00"s},
        {"accountRequest", messages::accountRequest("bob", "pw1"), "\x04,bob,pw1,\x00"s},
        {"createGameRequest", messages::createGameRequest("A,b.c|d", 3), "\x05,A,b.c|d,3,\x00"s},
        {"lobbyRequest", messages::lobbyRequest(), "\x06"s},
        {"gameConnected", messages::gameConnected(), "\x07"s},
        {"gameClosed", messages::gameClosed(), "\x08"s},
        {"startGameRequest", messages::startGameRequest(), "\x09"s},
        {"joinGameRequest", messages::joinGameRequest("J\x00\xFF."s), "J\x00\xFF."s},
        {"relayUp", messages::relayUp("\x00\x01\xFF\x00"s), "\xFF\x01\xFF\xFF"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, c.expected) << c.name;
    }
    EXPECT_EQ(messages::leaveLobby, -1);
    EXPECT_EQ(messages::leaveGame, -2);
}

// The fifth character matters: a roster can start with "ok,1:" and differs from a list only there.
// "ok,1," alone is a complete list with no games, so nothing needs to follow it. The match is
// case-sensitive.
TEST(MessageCatalogue, LobbyListIsRecognisedByItsFirstFiveCharacters) {
    EXPECT_TRUE(messages::isLobbyList("ok,1,"));
    EXPECT_TRUE(messages::isLobbyList("ok,1,|"));
    EXPECT_FALSE(messages::isLobbyList("ok,1"));
    EXPECT_FALSE(messages::isLobbyList("ok,0,"));
    EXPECT_FALSE(messages::isLobbyList("OK,1,"));
}

// The result has one field more than there are separators, so a trailing separator adds an empty
// last field and empty input gives one empty field, not none. Code that indexes fields relies on
// this.
TEST(Fields, SplitKeepsEveryFieldEmptyOnesIncluded) {
    using messages::Fields;
    EXPECT_EQ(messages::splitFields("", ','), Fields{""});
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    EXPECT_EQ(messages::splitFields(",", ','), (Fields{"", ""}));
    EXPECT_EQ(messages::splitFields("a,,b,", ','), (Fields{"a", "", "b", ""}));
    EXPECT_EQ(messages::splitFields("a\x00:b"s, ':'), (Fields{"a\x00"s, "b"}));
}

TEST(Fields, ReadingAMissingFieldOrANonNumberFails) {
    // Six fields, 0 to 5. Field 1 keeps its spaces, which numberField accepts around the digits.
    // Field 5 is one more than the largest signed 32-bit value, 2147483647.
    const messages::Fields f = messages::splitFields("ok, 12 ,x,-3,,2147483648", ',');
    EXPECT_EQ(messages::field(f, 2), "x");
    EXPECT_EQ(messages::numberField(f, 1), 12);
    EXPECT_EQ(messages::numberField(f, 3), -3);
    // Index 6 is the first past the end. It throws FieldError like a bad number does, so one
    // handler covers both.
    EXPECT_THROW(messages::field(f, 6), messages::FieldError);
    EXPECT_THROW(messages::numberField(f, 2), messages::FieldError);
    EXPECT_THROW(messages::numberField(f, 4), messages::FieldError); // empty
    EXPECT_THROW(messages::numberField(f, 5), messages::FieldError); // beyond 32 bits
}
