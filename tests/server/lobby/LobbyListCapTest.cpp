// Every message the server sends fits in one segment: the lobby list and the server list are
// cut to what fits, and what is left is still a list the client reads whole.
#include "MessageCatalogue.h"
#include "logic/lobby/GameRooms.h"
#include "shell/federation/ServerList.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using server::SessionId;

// Records what each player is sent and fails on any message longer than the cap.
struct CappedOutbox : server::Outbox {
    void send(SessionId to, const std::string& message) override {
        EXPECT_LE(message.size(), messages::kMaxServerMessage) << message.substr(0, 40);
        sent[to].push_back(message);
    }
    std::map<SessionId, std::vector<std::string>> sent;
};

// A name of exactly n characters, unique by its number.
std::string named(const std::string& stem, int number, std::size_t n) {
    std::string s = stem + std::to_string(number);
    s.resize(n, 'x');
    return s;
}

// The entries of a lobby list as the client cuts it, each with all six fields.
std::vector<messages::Fields> readLobby(const std::string& list) {
    EXPECT_TRUE(messages::isLobbyList(list)) << list;
    EXPECT_TRUE(list.ends_with(messages::entrySeparator)) << "cut inside an entry";
    std::vector<std::string> entries = messages::lobbyEntries(messages::splitFields(list, ','));
    EXPECT_EQ(entries.back(), "") << "the last entry is what follows the final separator";
    entries.pop_back();
    std::vector<messages::Fields> read;
    for (const std::string& e : entries) {
        read.push_back(messages::entryFields(e));
        EXPECT_EQ(read.back().size(), 6U) << e;
        EXPECT_TRUE(messages::isJoinText(read.back().back())) << e;
    }
    return read;
}

TEST(LobbyListCap, TwoHundredOpenGamesWithLongNamesAreListedAsFarAsOneMessageHolds) {
    CappedOutbox outbox;
    server::GameRooms rooms(outbox, [](SessionId) { return 99999; });
    const SessionId watcher = 1000;
    rooms.loggedIn(watcher, "watcher");
    rooms.lobbyRequest(watcher);
    for (int i = 1; i <= 200; ++i) {
        const auto id = static_cast<SessionId>(i);
        rooms.loggedIn(id, named("p", i, messages::kMaxCredential));
        rooms.createGame(id, named("a.b,c|", i, messages::kMaxGameName), 4);
    }
    const std::string& list = outbox.sent[watcher].back();
    const auto entries = readLobby(list);
    ASSERT_GE(entries.size(), 10U);
    EXPECT_LT(entries.size(), 200U);
    // The next entry would not have fitted.
    EXPECT_GT(list.size() + list.size() / entries.size(), messages::kMaxServerMessage);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const int i = static_cast<int>(k) + 1;
        EXPECT_EQ(messages::field(entries[k], 0),
                  messages::listedName(named("a.b,c|", i, messages::kMaxGameName)));
        EXPECT_EQ(messages::field(entries[k], 1), named("p", i, messages::kMaxCredential));
    }
}

TEST(LobbyListCap, GamesWithAFreeSlotComeFirstThenFullOnesEachInTheOrderTheyWereCreated) {
    CappedOutbox outbox;
    server::GameRooms rooms(outbox, [](SessionId) { return 1; });
    const char* names[] = {"anna", "ben", "carl", "dora", "eve"};
    for (int i = 1; i <= 5; ++i) {
        rooms.loggedIn(static_cast<SessionId>(i), names[i - 1]);
    }
    rooms.createGame(1, "First", 2);
    rooms.createGame(2, "Second", 3);
    rooms.createGame(3, "Third", 2);
    // Dora fills the first game.
    rooms.lobbyRequest(4);
    const std::string first = outbox.sent[4].back();
    const auto at = first.find("First.");
    ASSERT_NE(at, std::string::npos) << first;
    rooms.join(4, first.substr(first.find('J', at), messages::kJoinTextLength));
    rooms.lobbyRequest(5);
    const auto entries = readLobby(outbox.sent[5].back());
    std::vector<std::string> listed;
    for (const auto& e : entries) {
        listed.push_back(messages::field(e, 0) + "." + messages::field(e, 2));
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"Second.1", "Third.1", "First.2"}));
}

TEST(ServerListCap, OnlyTheEntriesThatFitAreHandedOutInTheirOrder) {
    server::ServerOptions options;
    for (int i = 0; i < 100; ++i) {
        options.servers.push_back(named("server", i, 20) + ":" + named("host", i, 40) + ".org");
    }
    const std::string list = server::serverListMessage(options);
    EXPECT_LE(list.size(), messages::kMaxServerMessage);
    const auto read = messages::readServerList(list);
    ASSERT_GE(read.size(), 10U);
    ASSERT_LT(read.size(), options.servers.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(messages::field(read[i], 0) + ":" + messages::field(read[i], 1),
                  options.servers[i]);
    }
}

} // namespace
