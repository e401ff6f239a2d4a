// The master's list of announced servers without sockets: what is listed (checked, alive, not
// full, at most the asked number, fewest players first and equals in turns), what is dropped,
// and what an announcing address may not do.
#include "logic/federation/ServerRegistry.h"
#include "logic/federation/Announcement.h"
#include "logic/guards/AnnounceTokenBuckets.h"

#include "Replies.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

using server::Announcement;
using server::ServerRegistry;
using namespace std::chrono_literals;

const ServerRegistry::Clock::time_point t0{};

Announcement server(int n, int players = 0, int capacity = 100) {
    return {"S" + std::to_string(n),
            "10.0." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1), 10000, players,
            capacity};
}

// The hosts of a list.
std::vector<std::string> hosts(const std::vector<std::string>& entries) {
    std::vector<std::string> out;
    for (const std::string& e : entries) {
        out.push_back(e.substr(e.find(':') + 1));
    }
    return out;
}

TEST(ServerRegistry, OfAThousandAnnouncedAListHoldsAtMostTwentyAndOnlyThoseThatAnswered) {
    ServerRegistry r;
    std::set<std::string> answered;
    for (int n = 0; n < 1000; ++n) {
        const Announcement a = server(n, n % 7);
        const auto v = r.announce(a, "source" + std::to_string(n % 50), t0);
        ASSERT_TRUE(v.accepted && v.checkNow) << n << " " << v.why;
        // Every third never answers its check, and one in five never gets one.
        if (n % 5 == 4) {
            continue;
        }
        r.checked(a.host, a.port, n % 3 != 0, t0);
        if (n % 3 != 0) {
            answered.insert(a.host);
        }
    }
    std::set<std::string> seen;
    for (int list = 0; list < 60; ++list) {
        const auto entries = r.listEntries(20, t0 + 1s);
        ASSERT_EQ(entries.size(), 20u);
        for (const std::string& h : hosts(entries)) {
            EXPECT_EQ(answered.count(h), 1u) << h;
            seen.insert(h);
        }
    }
    // The least loaded (0 players) come first, in turns: lists go round all of them.
    std::size_t idle = 0;
    for (int n = 0; n < 1000; ++n) {
        idle += n % 7 == 0 && n % 5 != 4 && n % 3 != 0;
    }
    EXPECT_EQ(seen.size(), idle);
}

TEST(ServerRegistry, FewestPlayersFirstFullOnesLeftOutEqualsInTurns) {
    ServerRegistry r;
    const std::vector<Announcement> servers = {server(1, 5), server(2, 0), server(3, 9, 9),
                                               server(4, 2), server(5, 0), server(6, 0)};
    for (const Announcement& a : servers) {
        r.announce(a, "s", t0);
        r.checked(a.host, a.port, true, t0);
    }
    std::map<std::string, int> firsts;
    for (int i = 0; i < 3; ++i) {
        const auto list = r.listEntries(20, t0);
        ASSERT_EQ(list.size(), 5u); // the full one (9 of 9) is left out
        EXPECT_EQ(list[3], "S4:10.0.0.5");
        EXPECT_EQ(list[4], "S1:10.0.0.2");
        ++firsts[list[0]];
    }
    // Three lists of the three idle servers: each one came first once.
    EXPECT_EQ(firsts.size(), 3u);
    // Short lists take turns too: two lists of two idle servers, then the third comes.
    std::set<std::string> shortLists;
    for (int i = 0; i < 2; ++i) {
        for (const std::string& e : r.listEntries(2, t0)) {
            shortLists.insert(e);
        }
    }
    EXPECT_EQ(shortLists.size(), 3u);
}

// Clients take the first of equal latencies: each run of equals must put every one of its
// servers first within as many lists as it has servers (or a few rounds more when it is longer
// than the list).
TEST(ServerRegistry, EveryOneOfEqualServersComesFirstInTurn) {
    struct Case {
        int servers;
        std::size_t most;
        int lists;
    };
    for (const Case& c : std::vector<Case>{
             {2, 20, 2}, {3, 20, 3}, {4, 18, 4}, {4, 2, 4}, {6, 4, 6}, {5, 5, 5}, {7, 3, 7}}) {
        ServerRegistry r;
        for (int n = 0; n < c.servers; ++n) {
            r.announce(server(n), "s", t0);
            r.checked(server(n).host, 10000, true, t0);
        }
        std::set<std::string> firsts;
        std::string previous;
        for (int i = 0; i < c.lists; ++i) {
            const auto list = r.listEntries(c.most, t0);
            ASSERT_EQ(list.size(), std::min<std::size_t>(c.most, c.servers));
            EXPECT_NE(list[0], previous) << c.servers << " in lists of " << c.most;
            previous = list[0];
            firsts.insert(list[0]);
        }
        EXPECT_EQ(firsts.size(), static_cast<std::size_t>(c.servers))
            << c.servers << " in lists of " << c.most;
    }
}

TEST(ServerRegistry, AServerUnheardForTheExpiryIsDroppedAndOneThatFailedIsCheckedOncePerInterval) {
    ServerRegistry r; // 45 s and 15 s
    const Announcement a = server(1);
    ASSERT_TRUE(r.announce(a, "s", t0).checkNow);
    // Announcing again while the check runs asks for no second one.
    EXPECT_FALSE(r.announce(a, "s", t0 + 1s).checkNow);
    r.checked(a.host, a.port, false, t0 + 2s);
    EXPECT_TRUE(r.listEntries(20, t0 + 2s).empty());
    EXPECT_FALSE(r.announce(a, "s", t0 + 16s).checkNow);
    EXPECT_TRUE(r.announce(a, "s", t0 + 17s).checkNow);
    r.checked(a.host, a.port, true, t0 + 17s);
    EXPECT_EQ(r.listEntries(20, t0 + 17s).size(), 1u);
    // Heard last at 17 s: listed until 62 s, then gone, even before a sweep.
    EXPECT_EQ(r.listEntries(20, t0 + 61s).size(), 1u);
    EXPECT_TRUE(r.listEntries(20, t0 + 62s).empty());
    EXPECT_TRUE(r.expire(t0 + 61s).empty());
    const auto dropped = r.expire(t0 + 62s);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(dropped[0].name, a.name);
    EXPECT_EQ(r.size(), 0u);
    // Back after that, it is new again and checked again before it is listed.
    EXPECT_TRUE(r.announce(a, "s", t0 + 70s).checkNow);
    EXPECT_TRUE(r.listEntries(20, t0 + 70s).empty());
}

TEST(ServerRegistry, AnAddressCannotTakeOverAnotherOnesServerNorHoldMoreThanItsShare) {
    ServerRegistry::Limits limits;
    limits.maxPerSource = 3;
    limits.maxServers = 5;
    ServerRegistry r(limits);
    const Announcement a = server(1);
    r.announce(a, "owner", t0);
    r.checked(a.host, a.port, true, t0);
    Announcement renamed = a;
    renamed.name = "Mine now";
    const auto v = r.announce(renamed, "intruder", t0 + 1s);
    EXPECT_FALSE(v.accepted);
    EXPECT_EQ(r.listEntries(20, t0 + 1s), std::vector<std::string>{"S1:10.0.0.2"});
    // Once the owner's entry has expired, the host and port are free again.
    EXPECT_TRUE(r.announce(renamed, "intruder", t0 + 50s).accepted);

    ServerRegistry capped(limits);
    for (int n = 0; n < 3; ++n) {
        EXPECT_TRUE(capped.announce(server(n), "flood", t0).accepted);
    }
    EXPECT_FALSE(capped.announce(server(3), "flood", t0).accepted);
    EXPECT_TRUE(capped.announce(server(4), "other", t0).accepted);
    EXPECT_TRUE(capped.announce(server(5), "third", t0).accepted);
    EXPECT_FALSE(capped.announce(server(6), "fourth", t0).accepted); // 5 in all
    // Full, the list makes room by forgetting one that failed its check, never one alive.
    for (int n : {0, 1, 2, 4}) {
        capped.checked(server(n).host, 10000, true, t0);
    }
    EXPECT_FALSE(capped.announce(server(6), "fourth", t0).accepted); // 5 is still being checked
    capped.checked(server(5).host, 10000, false, t0);
    EXPECT_TRUE(capped.announce(server(6), "fourth", t0).accepted);
    EXPECT_EQ(capped.size(), 5u);
    EXPECT_FALSE(capped.announce(server(7), "fifth", t0).accepted);
}

TEST(ServerRegistry, NamesAreMadeSafeForTheClientsListAndTheListStaysReadable) {
    ServerRegistry r;
    Announcement a = server(1);
    a.name = "Ann's, best: server with a name far longer than any list row";
    r.announce(a, "s", t0);
    r.checked(a.host, a.port, true, t0);
    const auto entries = r.listEntries(20, t0);
    ASSERT_EQ(entries.size(), 1u);
    const auto parts = messages::readServerList(messages::serverList(entries));
    ASSERT_EQ(parts.size(), 1u);
    ASSERT_EQ(parts[0].size(), 2u);
    EXPECT_EQ(parts[0][0], "Ann's_ best_ server with a name ");
    EXPECT_EQ(parts[0][1], "10.0.0.2");
}

TEST(AnnouncementLine, ReadsWhatItWritesAndRefusesWhatNoGameServerSends) {
    const Announcement a{"Ann's server", "lobby.example.org", 10000, 3, 1000};
    const std::string line = server::announcementLine(a, "-");
    ASSERT_EQ(line, "announce 1 10000 3 1000 lobby.example.org - Ann's server\n");
    const auto read = server::readAnnouncementLine(line.substr(0, line.size() - 1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->announcement.name, a.name);
    EXPECT_EQ(read->announcement.host, a.host);
    EXPECT_EQ(read->announcement.players, 3);
    for (const char* bad : {
             "announce 1 0 3 1000 h - n",         // no port
             "announce 1 70000 3 1000 h - n",     // not a port
             "announce 1 10000 -1 1000 h - n",    // negative players
             "announce 1 10000 3 1000 h -",       // no name
             "announce 1 10000 3 1000 ::1 - n",   // a host the client's list cannot carry
             "announce 1 10000 3 1000 a,b - n",   // nor this one
             "announce 2 10000 3 1000 h - n",     // another version
             "announce 1 10000 3 1000 h - n\x01", // a control byte
             "hello",
         }) {
        EXPECT_FALSE(server::readAnnouncementLine(bad)) << bad;
    }
}

TEST(AnnounceTokenBuckets, ABurstIsTakenThenOneAddressWaitsWhileOthersDoNot) {
    server::AnnounceTokenBuckets limit(6); // six a minute: one every ten seconds
    const auto t = server::AnnounceTokenBuckets::Clock::time_point{} + 1h;
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(limit.take("a", t)) << i;
    }
    EXPECT_FALSE(limit.take("a", t));
    EXPECT_TRUE(limit.take("b", t));
    EXPECT_FALSE(limit.take("a", t + 9s));
    EXPECT_TRUE(limit.take("a", t + 10s));
    EXPECT_FALSE(limit.take("a", t + 11s));
    // Refilled buckets are forgotten.
    limit.take("c", t + 5min);
    EXPECT_LE(limit.addresses(), 1u);
}

} // namespace
