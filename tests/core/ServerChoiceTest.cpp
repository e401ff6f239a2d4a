// The server choice against fake game servers on loopback addresses 127.0.0.2 and up, all on
// the test's own port: live ones, one that refuses, one that never answers.
#include "serverChoice.h"
#include "LobbyHarness.h"
#include "SilentServer.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <thread>

using core::ControlKind;
using support::TcpListener;

namespace {

using Clock = std::chrono::steady_clock;

// A client greeted by a master that says nothing more, so no retry timer runs into the probes.
struct Choice {
    TcpListener master;
    support::LobbyHarness h{support::testConstants(master.port())};
    support::TcpConnection masterPeer;

    Choice() { masterPeer = h.loadAndGreet(master); }
    std::uint16_t port() const { return master.port(); }
    std::vector<std::string> rows() const { return h.frame.rows(ControlKind::lists, 0); }
};

// Connections a listener has queued (each probe leaves one).
int queued(TcpListener& l) {
    int n = 0;
    while (l.accept(50).valid()) {
        ++n;
    }
    return n;
}

std::int64_t msSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A silent server's full second, as a clock of whole milliseconds measures it: the probe's
// counter may have been most of a millisecond into its first tick when it began.
constexpr std::int64_t kFullSecondMs = 999;

} // namespace

TEST(ServerChoice, ProbesEachEntryInOrderAndListsOnlyThoseThatAnswered) {
    Choice c;
    TcpListener a("127.0.0.2", c.port());
    TcpListener b("127.0.0.3", c.port());
    TcpListener third("127.0.0.6", c.port());
    TcpListener last("127.0.0.7", c.port());
    support::SilentServer silent("127.0.0.5", c.port());
    // 127.0.0.4 refuses; "nohost" has no host; the piece after the last "," is never probed.
    c.h.lobby.serverListText =
        "A:127.0.0.2,Refused:127.0.0.4,Silent:127.0.0.5,B:127.0.0.3,nohost,C:127.0.0.6:x:y,"
        "Last:127.0.0.7";
    const auto start = Clock::now();

    core::buildServerList(c.h.lobby);

    EXPECT_GE(msSince(start), kFullSecondMs); // the silent one had its full second
    const auto& s = c.h.lobby.servers;
    ASSERT_TRUE(s[0].valid && s[1].valid && s[2].valid);
    EXPECT_FALSE(s[3].valid);
    EXPECT_EQ(s[0].name, "A");
    EXPECT_EQ(s[1].name, "B");
    EXPECT_EQ(s[2].name, "C");
    EXPECT_EQ(s[2].host, "127.0.0.6");
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(s[i].latency, 0);
        EXPECT_LT(s[i].latency, 1000);
        expected.push_back(s[i].name + " (" + std::to_string(s[i].latency) + " ms)");
    }
    EXPECT_EQ(c.rows(), expected);
    EXPECT_EQ(c.h.frame.currentScreen(), 2);
    EXPECT_EQ(c.h.frame.selectedRow(ControlKind::lists, 0), core::bestServer(c.h.lobby));
    EXPECT_EQ(c.h.lobby.currentState, core::state::serverList);
    EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckClosed);
    EXPECT_TRUE(c.h.window.boxes.empty());
    EXPECT_EQ(queued(a), 1);
    EXPECT_EQ(queued(last), 0);
}

TEST(ServerChoice, ASilentServerGivesMinusOneAfterTheCeiling) {
    Choice c;
    support::SilentServer silent("127.0.0.2", c.port());
    const auto start = Clock::now();

    EXPECT_EQ(core::probeServer(c.h.lobby, "127.0.0.2"), -1);

    EXPECT_GE(msSince(start), kFullSecondMs);
    EXPECT_LT(msSince(start), 1400);
    EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckClosed);
}

// The window's tick counter runs up to before ms short of a wrap (of the signed value, or of
// the unsigned one).
void runTicksUpTo(support::ScriptedWindow& window, std::uint32_t before) {
    window.tickOffset = static_cast<std::int32_t>(static_cast<std::uint32_t>(INT_MAX) - before -
                                                  static_cast<std::uint32_t>(ws::GetTickCount()));
}

TEST(ServerChoice, ProbesStayRightWhenTheTickCounterWraps) {
    Choice c;
    TcpListener live("127.0.0.2", c.port());
    support::SilentServer silent("127.0.0.3", c.port());
    for (const std::uint32_t wrap : {0U, 0x80000000U}) {
        SCOPED_TRACE(wrap);
        // The counter passes the wrap between the probe's start and its answer, however quick
        // or slow the machine: the connection's handler sets it just past the wrap first.
        runTicksUpTo(c.h.window, wrap + 500);
        auto answer = c.h.lobby.sMaster->onConnect;
        Clock::time_point passedTheWrap;
        c.h.lobby.sMaster->onConnect = [&] {
            runTicksUpTo(c.h.window, wrap - 1);
            passedTheWrap = Clock::now();
            answer();
        };
        const std::int32_t latency = core::probeServer(c.h.lobby, "127.0.0.2");
        c.h.lobby.sMaster->onConnect = answer;
        EXPECT_GE(latency, 0);
        // 501 ms of counter jumped, plus what the handler took after the jump (a tick's rounding
        // included) on a loaded machine.
        EXPECT_LE(latency, 502 + msSince(passedTheWrap));

        // Half way through the silent probe's second, late as the probe may begin.
        runTicksUpTo(c.h.window, wrap + 500);
        const auto start = Clock::now();
        EXPECT_EQ(core::probeServer(c.h.lobby, "127.0.0.3"), -1);
        const std::int64_t took = msSince(start);
        EXPECT_GE(took, kFullSecondMs);
        if (took >= 1400) {
            // A loaded machine wakes a wait late: a second's sleep shows by how much just now.
            const auto sleeping = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            EXPECT_LT(took, 1400 + msSince(sleeping) - 1000);
        }
    }
}

TEST(ServerChoice, NoMoreThanTheTableHoldsIsProbedOrListed) {
    Choice c;
    TcpListener live("127.0.0.2", c.port(), 128);
    std::string list;
    for (int i = 0; i < 25; ++i) {
        list += 'S';
        list += std::to_string(i);
        list += ":127.0.0.2,";
    }
    c.h.lobby.serverListText = list;

    core::buildServerList(c.h.lobby);

    EXPECT_EQ(c.rows().size(), 21U);
    EXPECT_EQ(c.h.lobby.servers[20].name, "S20");
    EXPECT_EQ(queued(live), 21);
}

TEST(ServerChoice, NothingToProbeDrawsAnEmptyChoiceAndKeepsTheState) {
    for (const char* text : {"", "A:127.0.0.2", "nohost,"}) {
        SCOPED_TRACE(text);
        Choice c;
        c.h.lobby.currentState = core::state::login;
        c.h.lobby.serverListText = text;

        core::buildServerList(c.h.lobby);

        EXPECT_EQ(c.h.frame.currentScreen(), 2);
        EXPECT_TRUE(c.rows().empty());
        EXPECT_EQ(c.h.frame.selectedRow(ControlKind::lists, 0), -1);
        EXPECT_EQ(c.h.lobby.currentState, core::state::login);
    }
}

TEST(ServerChoice, BestServerIsTheFirstOfTheLowestValidLatencies) {
    const struct {
        const char* name;
        std::vector<core::ServerEntry> entries;
        std::int32_t best;
    } cases[] = {
        {"none valid", {{"a", "h", 5, false}}, -1},
        {"empty table", {}, -1},
        {"lowest wins", {{"a", "h", 40, true}, {"b", "h", 7, true}, {"c", "h", 9, true}}, 1},
        {"first of equals", {{"a", "h", 7, true}, {"b", "h", 7, true}}, 0},
        {"zero counts", {{"a", "h", 3, true}, {"b", "h", 0, true}}, 1},
        {"invalid skipped", {{"a", "h", 1, false}, {"b", "h", 9, true}}, 1},
        {"out of range skipped", {{"a", "h", 1000, true}, {"b", "h", -1, true}}, -1},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        Choice c;
        std::copy(tc.entries.begin(), tc.entries.end(), c.h.lobby.servers.begin());
        EXPECT_EQ(core::bestServer(c.h.lobby), tc.best);
    }
}

TEST(ServerChoice, ServerClosingTheLinkDisablesTellsAndRebuildsFromFreshProbes) {
    for (const std::int32_t state : {core::state::login, core::state::mainMenu}) {
        SCOPED_TRACE(state);
        Choice c;
        TcpListener live("127.0.0.2", c.port());
        c.h.lobby.serverListText = "A:127.0.0.2,";
        c.h.lobby.serverListReceived = true;
        c.h.lobby.currentState = state;
        c.h.frame.drawScreen(state == core::state::login ? 3 : 6, c.h.lobby);
        c.h.lobby.sQRB->SetLocalPort(0);
        c.h.lobby.sQRB->Listen();
        bool allDisabled = true;
        bool socketsClosed = false;
        c.h.window.whileBoxOpen = [&](const support::ShownBox&) {
            for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
                for (auto kind : {ControlKind::lbls, ControlKind::btns}) {
                    allDisabled = allDisabled && !c.h.frame.enabled(kind, i);
                }
            }
            socketsClosed = c.h.lobby.sMaster->state() == net::sckClosed &&
                            c.h.lobby.sQRB->state() == net::sckClosed;
        };

        c.masterPeer.close();
        ASSERT_TRUE(c.h.window.pumpUntil([&] { return c.h.frame.currentScreen() == 2; }));

        ASSERT_EQ(c.h.window.boxes.size(), 1U);
        EXPECT_EQ(c.h.window.boxes[0].text, "You have been disconnected!");
        EXPECT_FALSE(c.h.window.boxes[0].critical);
        EXPECT_TRUE(allDisabled);
        EXPECT_TRUE(socketsClosed);
        EXPECT_EQ(c.rows().size(), 1U);
        EXPECT_EQ(c.h.frame.selectedRow(ControlKind::lists, 0), 0);
        EXPECT_TRUE(c.h.frame.enabled(ControlKind::lbls, 1));
        EXPECT_EQ(c.h.lobby.currentState, core::state::serverList);
        EXPECT_TRUE(c.h.lobby.serverListReceived);
        EXPECT_EQ(queued(live), 1);
    }
}

TEST(ServerChoice, ClosedBeforeAnyListGivesAnEmptyChoiceInTheSameState) {
    Choice c;

    c.masterPeer.close();
    ASSERT_TRUE(c.h.window.pumpUntil([&] { return c.h.frame.currentScreen() == 2; }));

    ASSERT_EQ(c.h.window.boxes.size(), 1U);
    EXPECT_EQ(c.h.window.boxes[0].text, "You have been disconnected!");
    EXPECT_TRUE(c.rows().empty());
    EXPECT_EQ(c.h.lobby.currentState, core::state::versionCheck);
}

TEST(ServerChoice, AProbedServerThatClosesAtOnceHasAnsweredAndDisconnectsNobody) {
    Choice c;
    TcpListener closing("127.0.0.2", c.port());
    // The server's close is already there when the connect handler lets pending events run.
    c.h.window.onProcessEvents = [&] {
        if (closing.fd() >= 0) {
            closing.accept(1000).close();
            closing.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    };
    c.h.lobby.serverListText = "A:127.0.0.2,";

    core::buildServerList(c.h.lobby);

    EXPECT_TRUE(c.h.window.boxes.empty());
    EXPECT_EQ(c.rows().size(), 1U);
    EXPECT_EQ(c.h.frame.currentScreen(), 2);
}
