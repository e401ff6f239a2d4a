// The server ends the link in every client state, once with an orderly close and once with a
// reset: what the user sees, that the program goes on, and that the server choice works again.
#include "FaultyRoad.h"
#include "masterLink.h"
#include "serverChoice.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <thread>

using faults::Road;
using faults::Stop;
using faults::Window;

namespace {

enum class Cut { close, reset };

struct Row {
    const char* name;
    Stop stop;
    Cut cut;
    // What follows: the disconnected box or nothing, then the screen, the state and the number
    // of servers listed.
    bool told;
    std::int32_t screen;
    std::int32_t state;
    std::size_t servers;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

constexpr std::int32_t kServerChoice = 2;

const Row kRows[] = {
    // Before any server list: the choice comes up empty and the state stays.
    {"VersionCheckWithMasterClosed", Stop::master1, Cut::close, true, kServerChoice, 1, 0},
    {"VersionCheckWithMasterReset", Stop::master1, Cut::reset, true, kServerChoice, 1, 0},
    {"AwaitingServerListClosed", Stop::master2, Cut::close, true, kServerChoice, 2, 0},
    // State 2 is the probes' state: an error there only closes the sockets.
    {"AwaitingServerListReset", Stop::master2, Cut::reset, false, 1, 2, 0},
    {"VersionCheckWithGameServerClosed", Stop::game1, Cut::close, true, kServerChoice, 2, 1},
    {"VersionCheckWithGameServerReset", Stop::game1, Cut::reset, true, kServerChoice, 2, 1},
    {"LoginClosed", Stop::login3, Cut::close, true, kServerChoice, 2, 1},
    {"LoginReset", Stop::login3, Cut::reset, true, kServerChoice, 2, 1},
    {"MainMenuClosed", Stop::menu6, Cut::close, true, kServerChoice, 2, 1},
    {"MainMenuReset", Stop::menu6, Cut::reset, true, kServerChoice, 2, 1},
    {"CreatingGameClosed", Stop::create7, Cut::close, true, kServerChoice, 2, 1},
    {"CreatingGameReset", Stop::create7, Cut::reset, true, kServerChoice, 2, 1},
    {"LobbyClosed", Stop::lobby9, Cut::close, true, kServerChoice, 2, 1},
    {"LobbyReset", Stop::lobby9, Cut::reset, true, kServerChoice, 2, 1},
    {"GameRoomClosed", Stop::room10, Cut::close, true, kServerChoice, 2, 1},
    {"GameRoomReset", Stop::room10, Cut::reset, true, kServerChoice, 2, 1},
    {"InGameClosed", Stop::inGame11, Cut::close, true, kServerChoice, 2, 1},
    {"InGameReset", Stop::inGame11, Cut::reset, true, kServerChoice, 2, 1},
};

class LinkLoss : public testing::TestWithParam<Row> {};

TEST_P(LinkLoss, TheUserIsToldAndMayChooseAgain) {
    const Row& row = GetParam();
    Road road(row.stop);
    road.script([&](support::ScriptedServer& s) {
        if (row.cut == Cut::close) {
            s.close();
        } else {
            s.reset();
        }
        if (row.servers > 0) {
            // The user joins again: a fresh version check on the same server.
            s.expect(faults::kHello).send("ok");
        }
    });
    ASSERT_TRUE(road.drive()) << "state " << road.c().state() << ", screen " << road.c().screen();
    Window& c = road.c();
    ASSERT_TRUE(c.boxes.empty());

    road.release();
    if (row.told) {
        ASSERT_TRUE(support::qtPumpUntil([&] { return !c.boxes.empty(); }));
        ASSERT_TRUE(c.reachScreen(row.screen));
    } else {
        support::qtPumpFor(300);
    }

    EXPECT_EQ(c.screen(), row.screen);
    EXPECT_EQ(c.state(), row.state);
    if (row.told) {
        ASSERT_EQ(c.boxes.size(), 1U);
        EXPECT_EQ(c.boxes[0].text, core::kDisconnectedText);
        EXPECT_FALSE(c.boxes[0].critical);
        EXPECT_EQ(c.boxes[0].title, core::settings::kWindowTitle);
        // Told over the screen the user was on, greyed.
        EXPECT_EQ(c.boxes[0].screenUnder, faults::screenOf(row.stop));
        EXPECT_FALSE(c.boxes[0].screenEnabled);
        EXPECT_EQ(c.rows().size(), row.servers);
    } else {
        EXPECT_TRUE(c.boxes.empty());
    }
    EXPECT_EQ(c.ended, 0);
    EXPECT_EQ(c.title(), core::settings::kWindowTitle);
    EXPECT_EQ(c.lobby().sMaster->state(), net::sckClosed);
    EXPECT_EQ(c.lobby().sQRB->state(), net::sckClosed);
    if (road.localGame.valid()) {
        EXPECT_TRUE(road.localGame.waitClosed(1000)) << "the local game keeps a dead link";
    }

    if (row.servers > 0) {
        c.frame().setSelectedRow(core::ControlKind::lists, 0, 0);
        c.click(c.frame().label(1));
        EXPECT_TRUE(c.reach(core::state::login, 3));
        EXPECT_EQ(c.boxes.size(), 1U);
    }
    EXPECT_TRUE(faults::waitDone(road.inCharge()));
    EXPECT_EQ(road.inCharge().failure(), "");
    EXPECT_EQ(c.ended, 0);
}

INSTANTIATE_TEST_SUITE_P(EveryState, LinkLoss, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

// The link breaks and the user clicks "Leave Game" before the client has heard of it: the
// leave notice meets the broken link, and the user must end on the server choice, not on a
// main menu whose requests go nowhere.
TEST(LinkLossUnheard, LeavingTheGameOnABrokenLinkEndsOnTheServerChoice) {
    Road road(Stop::room10);
    road.script([&](support::ScriptedServer& s) { s.reset(); });
    ASSERT_TRUE(road.drive());
    Window& c = road.c();
    road.release();
    // Waits without running the client's loop, so that no notification of the reset is seen.
    for (int i = 0; i < 200 && !road.inCharge().finished(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(road.inCharge().finished());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    c.click(c.frame().button(1));
    support::qtPumpFor(300);

    EXPECT_EQ(c.screen(), kServerChoice);
    EXPECT_EQ(c.state(), core::state::serverList);
    ASSERT_EQ(c.boxes.size(), 1U);
    EXPECT_EQ(c.boxes[0].text, core::kDisconnectedText);
    EXPECT_EQ(c.ended, 0);
}

// State 0 has no link yet. A server that takes the connection and drops it at once is seen
// after the connection opened; one that refuses it is a failed attempt, retried on the timer.
TEST(LinkLossWhileConnecting, AConnectionDroppedAtOnceIsADisconnection) {
    support::TcpListener master;
    Window c(master.port());
    support::TcpConnection peer = master.accept();
    ASSERT_TRUE(peer.valid());
    peer.close();

    ASSERT_TRUE(support::qtPumpUntil([&] { return !c.boxes.empty(); }));
    ASSERT_TRUE(c.reachScreen(kServerChoice));
    ASSERT_EQ(c.boxes.size(), 1U);
    EXPECT_EQ(c.boxes[0].text, core::kDisconnectedText);
    EXPECT_EQ(c.boxes[0].title, core::settings::kWindowTitle);
    EXPECT_TRUE(c.rows().empty());
    EXPECT_EQ(c.state(), core::state::versionCheck);
    EXPECT_EQ(c.ended, 0);
}

TEST(LinkLossWhileConnecting, ARefusedConnectionIsRetried) {
    const std::uint16_t port = support::UnusedPort();
    Window c(port);

    ASSERT_TRUE(c.reachScreen(0));
    EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 0), core::kConnectFailedText);
    EXPECT_TRUE(c.form.facilities().timer1Enabled());
    EXPECT_TRUE(c.boxes.empty());
    EXPECT_EQ(c.state(), core::state::connecting);

    // The next attempt finds a master and greets it.
    support::TcpListener master("127.0.0.1", port);
    support::TcpConnection peer;
    QTimer look;
    look.start(5);
    ASSERT_TRUE(support::qtPumpUntil(
        [&] {
            if (!peer.valid()) {
                peer = master.accept(0);
            }
            return peer.valid();
        },
        3000));
    ASSERT_TRUE(c.reachState(core::state::versionCheck));
    EXPECT_EQ(peer.recvExactly(4), faults::kHello);
    EXPECT_EQ(c.screen(), 1);
    EXPECT_EQ(c.ended, 0);
}

} // namespace
