// What the servers send, byte for byte, and the client's reading of it.
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Of the replies in this table only gameStartNotice carries a 0x00 terminator. Server lists, lobby
// lists and rosters close every entry with its separator, so an empty lobby list is just its
// "ok,1," prefix and an empty server list is no bytes at all. A roster slot that is not taken
// shows --Empty-- and 0, even if a name and a ready flag were given.
TEST(ServerMessages, EveryReplyByteForByte) {
    // The name holds all three separators of the lobby list. lobbyEntry turns each into an
    // underscore, giving a_b_c_d; left in, they would shift the fields that a reader finds by
    // index.
    const messages::LobbyEntry entry{"a,b|c.d", "ann", 2, 4, 17, messages::joinText(42)};
    const struct {
        const char* name;
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"okReply", messages::okReply(), "ok"},
        {"failReply", messages::failReply(), "fail"},
        {"versionRefusal", messages::versionRefusal(), "refused: this server speaks version 0.1.4"},
        {"serverList",
         messages::serverList({messages::serverListEntry("Local", "127.0.0.1"), "B:h"}),
         "Local:127.0.0.1,B:h,"},
        {"serverList empty", messages::serverList({}), ""},
        {"accountReply ok", messages::accountReply(true), "create,ok"},
        {"accountReply fail", messages::accountReply(false), "create,fail"},
        {"loginReply ok", messages::loginReply(true), "login,ok"},
        {"loginReply fail", messages::loginReply(false), "login,fail"},
        {"joinText small", messages::joinText(0), "J000000"},
        {"joinText large", messages::joinText(999999), "J999999"},
        {"lobbyList empty", messages::lobbyList({}), "ok,1,"},
        {"lobbyList", messages::lobbyList({messages::lobbyEntry(entry), "x"}),
         "ok,1,a_b_c_d.ann.2.4.17.J000042|x|"},
        {"roster", messages::roster({{true, "ann", true}, {}, {true, "bob", false}}),
         "ok,1:ann:1,0:--Empty--:0,1:bob:0,"},
        {"roster empty slot named", messages::roster({{false, "ghost", true}}),
         "ok,0:--Empty--:0,"},
        {"closedRoomRoster", messages::closedRoomRoster(), "ok,0:Game closed:0,"},
        {"allReady", messages::allReady(), "allready"},
        {"notReady", messages::notReady(), "notready"},
        {"gameStart", messages::gameStart(), "start"},
        {"gameStartNotice", messages::gameStartNotice(), "u can connect\x00"s},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.bytes, c.expected) << c.name;
    }
}

// An entry counts only once its comma has come: "tail" is left out, and "A:h" alone gives no
// entry. The number of parts is not checked, so B comes back with one field and C with three, and
// a caller must check before it takes the second.
TEST(ServerMessages, ServerListReadsEveryEntryButWhatFollowsTheLastComma) {
    using messages::Fields;
    EXPECT_EQ(messages::readServerList("A:1.2.3.4,B,C:h:x,tail"),
              (std::vector<Fields>{{"A", "1.2.3.4"}, {"B"}, {"C", "h", "x"}}));
    EXPECT_TRUE(messages::readServerList("").empty());
    EXPECT_TRUE(messages::readServerList("A:h").empty());
}

// Fields after the second are ignored. An empty second field is still a field and reads as "",
// while a reply with no comma has none and throws.
TEST(ServerMessages, CredentialReplyNeedsItsSecondField) {
    const messages::CredentialReply r = messages::readCredentialReply("login,ok,extra");
    EXPECT_EQ(r.word, "login");
    EXPECT_EQ(r.result, "ok");
    EXPECT_EQ(messages::readCredentialReply("create,").result, "");
    EXPECT_THROW(messages::readCredentialReply("login"), messages::FieldError);
}

// Reading goes in three steps: split at commas, split the third field at "|", then split one entry
// at its dots. The first step works only because lobbyEntry leaves no comma inside an entry.
TEST(ServerMessages, LobbyListReadsBackTheEntriesItWasMadeOf) {
    const std::string list = messages::lobbyList(
        {messages::lobbyEntry({"first", "ann", 1, 2, 30, messages::joinText(7)}),
         messages::lobbyEntry({"second", "bob", 3, 4, 0, messages::joinText(8)})});
    ASSERT_TRUE(messages::isLobbyList(list));
    const std::vector<std::string> entries =
        messages::lobbyEntries(messages::splitFields(list, messages::fieldSeparator));
    // Two games give three entries, since each is closed by "|". The ASSERT also guards the
    // indexing below.
    ASSERT_EQ(entries.size(), 3U);
    EXPECT_EQ(entries[2], ""); // after the final "|": never a game
    const messages::Fields second = messages::entryFields(entries[1]);
    namespace at = messages::entryField;
    EXPECT_EQ(second[at::gameName], "second");
    EXPECT_EQ(second[at::creator], "bob");
    EXPECT_EQ(second[at::players], "3");
    EXPECT_EQ(second[at::slotCount], "4");
    EXPECT_EQ(second[at::latency], "0");
    EXPECT_EQ(second[at::joinText], "J000008");
    // Without the second comma there is no third field to hold the entries, so this throws instead
    // of passing for an empty lobby.
    EXPECT_THROW(messages::lobbyEntries(messages::splitFields("ok,1", ',')), messages::FieldError);
}

// Numbers are padded with zeros, so 42 becomes J000042 and the length is always seven here. Length
// alone is not enough: "J-00042" has seven characters and would pass as a number, but a minus sign
// is no digit.
TEST(ServerMessages, JoinTextIsAJAndSixDigits) {
    EXPECT_TRUE(messages::isJoinText("J000042"));
    EXPECT_TRUE(messages::isJoinText(messages::joinText(123456)));
    for (const char* notJoin : {"J00004", "J0000420", "j000042", "J00004x", "J-00042", ""}) {
        EXPECT_FALSE(messages::isJoinText(notJoin)) << notJoin;
    }
}

// The roster text is "ok,1:ann:1,0:--Empty--:0,". Split at commas it gives four fields: the "ok",
// the two slots, and an empty one after the last comma. The first slot is therefore at index 1,
// and the last field is not a slot.
TEST(ServerMessages, RosterSlotPartsAreTakenNameReady) {
    const messages::Fields slots =
        messages::splitFields(messages::roster({{true, "ann", true}, {}}), ',');
    ASSERT_EQ(slots.size(), 4U);
    const messages::Fields ann = messages::rosterParts(slots[1]);
    EXPECT_EQ(ann[messages::rosterPart::taken], "1");
    EXPECT_EQ(ann[messages::rosterPart::name], "ann");
    EXPECT_EQ(messages::realField(ann, messages::rosterPart::ready), messages::kFlagSet);
    EXPECT_EQ(messages::rosterParts(slots[2])[messages::rosterPart::name], "--Empty--");
}
