// How the server cuts a connection's bytes into client messages: by each message's own shape,
// whatever the stream merged or split.
#include "logic/wire/MessageReader.h"

#include <gtest/gtest.h>

namespace {

using server::ClientMessage;
using server::ClientMessageKind;
using server::MessageReader;
using K = ClientMessageKind;

// Reduces messages to their kinds, so that one comparison checks both the order and the number of
// messages.
std::vector<K> kinds(const std::vector<ClientMessage>& messages) {
    std::vector<K> out;
    for (const ClientMessage& m : messages) {
        out.push_back(m.kind);
    }
    return out;
}

// What the reads make of a running game's bytes, one read after the other.
std::vector<ClientMessage> feedInGame(MessageReader& r, const std::vector<std::string>& reads) {
    std::vector<ClientMessage> got;
    for (const std::string& read : reads) {
        // The second argument tells the reader that a game is running, which changes how it cuts
        // the same bytes.
        const auto more = r.feed(read, true);
        got.insert(got.end(), more.begin(), more.end());
    }
    return got;
}

// A null byte as a string of its own, because one inside a literal would end the text when the
// literal is appended as a C string.
const std::string z(1, '\0');

TEST(MessageReader, MessagesMergedInOneReadAreCutByTheirShape) {
    MessageReader r;
    // The first message holds a null byte, so its length of 4 is given. The texts behind 03, 04
    // and 05 end at a null, the join text has a fixed 7 bytes, and the two leaving notices have 4
    // each.
    const std::string all = std::string("\x01\x00\x01\x04", 4) + "\x02" + "\x04,anna,pw1," + z +
                            "\x03,anna,pw1" + z + "\x05,a,b,3," + z + "\x06" + "J000042" +
                            "\x07\x08\x09" + "\xFF\xFF\xFF\xFF" + "\xFE\xFF\xFF\xFF";
    const auto got = r.feed(all, false);
    EXPECT_EQ(kinds(got), (std::vector<K>{K::hello, K::serverListRequest, K::accountRequest,
                                          K::loginRequest, K::createGameRequest, K::lobbyRequest,
                                          K::joinGameRequest, K::gameConnected, K::gameClosed,
                                          K::startGameRequest, K::leaveLobby, K::leaveGame}));
    // Stops the test here on a wrong count, since the lines below index into the result.
    ASSERT_EQ(got.size(), 12U);
    EXPECT_EQ(got[2].name, "anna");
    EXPECT_EQ(got[2].password, "pw1");
    // The request reads a,b,3, after its first comma, so the slots are the last field and
    // everything before them is the name.
    EXPECT_EQ(got[4].name, "a,b") << "a game name keeps its commas";
    EXPECT_EQ(got[4].slots, 3);
    EXPECT_EQ(got[6].bytes, "J000042");
    EXPECT_EQ(r.pending(), 0U);
}

TEST(MessageReader, AMessageSplitAcrossReadsWaitsForItsRest) {
    const std::string whole = "\x03,anna,pw1" + z + "J000042" + "\xFF\xFF\xFF\xFF";
    // The text is 22 bytes long, so the cut runs from 1 to 21 and both reads always hold
    // something. It falls inside the login, on both sides of its null, inside the join text and
    // inside the leaving notice.
    for (std::size_t cut = 1; cut < whole.size(); ++cut) {
        MessageReader r;
        auto got = r.feed(whole.substr(0, cut), false);
        const auto rest = r.feed(whole.substr(cut), false);
        got.insert(got.end(), rest.begin(), rest.end());
        EXPECT_EQ(kinds(got), (std::vector<K>{K::loginRequest, K::joinGameRequest, K::leaveLobby}))
            << "cut at " << cut;
    }
}

// Each row must give exactly one invalid message and leave nothing pending. The last row has no
// terminator, yet it must be refused and not held back as a message still waiting for its end.
TEST(MessageReader, BytesNoClientSendsAreInvalid) {
    const std::string cases[] = {
        "\x03,anna" + z,                    // a login without its password
        "\x03,anna,pw,more" + z,            // or with a field more
        "\x04,anna,pw" + z,                 // an account request without its last comma
        "\x05,Duel,x," + z,                 // slots that are no number
        "\x05,Duel,2" + z,                  // no comma after the slots
        "Jabcdef",                          // a join text without digits
        std::string("\xFF\xFF\x00\xFF", 4), // neither leaving notice
        "\x0A",                             // no message starts so
        "\x03," + std::string(300, 'a'),    // a text longer than any client's, unterminated
    };
    for (const std::string& bytes : cases) {
        MessageReader r;
        const auto got = r.feed(bytes, false);
        ASSERT_EQ(got.size(), 1U) << bytes;
        EXPECT_EQ(got[0].kind, K::invalid) << bytes;
        EXPECT_EQ(r.pending(), 0U);
    }
}

TEST(MessageReader, InARunningGameTheStreamIsFourByteUnitsAndALoneGameClosed) {
    MessageReader r;
    // Six bytes make one unit and leave 05 0B pending. The next read brings 0D 0E and completes
    // the second unit.
    auto got = r.feed("\x05\x0B\x0D\x0E\x05\x0B", true);
    EXPECT_EQ(kinds(got), std::vector<K>{K::relayUp});
    EXPECT_EQ(r.pending(), 2U);
    got = r.feed("\x0D\x0E", true);
    ASSERT_EQ(kinds(got), std::vector<K>{K::relayUp});
    EXPECT_EQ(got[0].bytes, "\x05\x0B\x0D\x0E");
    // With nothing pending, a read of just 08 is reported at once, without a call to settle.
    got = r.feed("\x08", true);
    EXPECT_EQ(kinds(got), std::vector<K>{K::gameClosed});
    // Outside a running game 09 is a start request; here it is merely the first byte of a unit.
    got = r.feed(std::string("\x09\x01\x00\x03", 4), true);
    EXPECT_EQ(kinds(got), std::vector<K>{K::relayUp}) << "any four bytes are a unit";
}

TEST(MessageReader, AGameLeavingWithItsPlayerEndsTheUnitsHoweverTheReadsCutIt) {
    const std::string unit = "\x05\x0B\x0D\x0E";
    // The one-byte game closed notice followed directly by the four-byte notice of the player
    // leaving, five bytes in all.
    const std::string leave = "\x08\xFE\xFF\xFF\xFF";
    const struct Case {
        const char* name;
        std::vector<std::string> reads;
        std::vector<K> expected;
    } cases[] = {
        {"alone", {leave}, {K::gameClosed, K::leaveGame}},
        {"after units",
         {unit + unit + leave},
         {K::relayUp, K::relayUp, K::gameClosed, K::leaveGame}},
        {"after a unit's end",
         {unit.substr(0, 1), unit.substr(1) + leave},
         {K::relayUp, K::gameClosed, K::leaveGame}},
        {"with the game's leave on its own",
         {unit + "\x08", leave.substr(1)},
         {K::relayUp, K::gameClosed, K::leaveGame}},
    };
    // In the last row the first read ends in 08 and the second brings FE FF FF FF. Cutting by
    // fours would give a unit 08 FE FF FF and a stray FF; the reader must see the two notices
    // instead.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageReader r;
        std::vector<ClientMessage> got = feedInGame(r, c.reads);
        EXPECT_EQ(kinds(got), c.expected);
        EXPECT_EQ(r.pending(), 0U);
        // Where a unit comes first its bytes are compared as well, which covers the row that
        // splits it after its first byte. The row without units starts with the game closed notice
        // and is passed over.
        if (!got.empty() && got.front().kind == K::relayUp) {
            EXPECT_EQ(got.front().bytes, unit);
        }
    }
}

// After whole units a trailing 08 is ambiguous, so feed holds it back and the caller decides by
// waiting. If 0B 0D 0E follows, the bytes form the unit 08 0B 0D 0E; if nothing follows, settle
// turns the 08 into the game closed notice.
TEST(MessageReader, ALone08AfterWholeUnitsIsTheGameLeavingUnlessTheRestOfAUnitFollows) {
    const std::string unit = "\x05\x0B\x0D\x0E";
    const struct Case {
        const char* name;
        std::vector<std::string> reads;
        bool settles; // nothing followed within the wait
        std::vector<K> expected;
    } cases[] = {
        {"with the last unit, then nothing", {unit + "\x08"}, true, {K::relayUp, K::gameClosed}},
        {"after units split across reads",
         {unit + "\x05", "\x0B\x0D\x0E\x08"},
         true,
         {K::relayUp, K::relayUp, K::gameClosed}},
        {"the start of a unit", {unit + "\x08", "\x0B\x0D\x0E"}, false, {K::relayUp, K::relayUp}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MessageReader r;
        std::vector<ClientMessage> got = feedInGame(r, c.reads);
        // Asked before settle, which takes the held byte away.
        EXPECT_EQ(r.holdsLoneGameClosed(), c.settles);
        // Called in the third row too, where the unit is already complete and settle must add
        // nothing.
        const auto settled = r.settle();
        got.insert(got.end(), settled.begin(), settled.end());
        EXPECT_EQ(kinds(got), c.expected);
        EXPECT_EQ(r.pending(), 0U);
    }
    MessageReader before;
    before.feed("\x06", false);
    EXPECT_FALSE(before.holdsLoneGameClosed()) << "only in a running game";
}

} // namespace
