// A server that sends 10,000 messages as fast as it can, in the lobby states, the game room
// and the game, to a user who takes a moment over each box: the window goes on handling events,
// boxes do not pile up inside each other, and the next valid message is answered.
#include "FaultyRoad.h"
#include "gameRoomStates.h"
#include "lobbyStates.h"

#include <QMessageBox>

#include <gtest/gtest.h>

#include <ostream>

using faults::Road;
using faults::Stop;
using faults::Window;
using namespace std::string_literals;

namespace {

constexpr int kFlood = 10000;

struct Row {
    const char* name;
    Stop stop;
    std::string message; // sent kFlood times
    std::string valid;   // then this, once the client has read the flood
    std::int32_t state;
    std::int32_t screen;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const Row kRows[] = {
    {"RefusalsAtTheMainMenu", Stop::menu6, "fail,x", faults::kLobbyList, 9, 8},
    {"RefusalsWhileCreating", Stop::create7, "no", "ok", 10, 9},
    // A piece of a list cut anywhere reads as a roster, so the flood may end in the lobby or
    // in a room; the roster that follows puts the client in the room either way.
    {"ListsInTheLobby", Stop::lobby9, faults::kLobbyList, "ok,1:ann:1,1:bob:0,", 10, 9},
    {"RostersInTheGameRoom", Stop::room10, "ok,1:ann:1,1:bob:0,", "allready", 10, 9},
    {"PacketsInGame", Stop::inGame11, "\x10\x20\x30\x40\x50\x60\x01", "start", 11, 10},
};

class Flood : public testing::TestWithParam<Row> {};

TEST_P(Flood, LeavesTheWindowWorkingAndBoxesOneDeep) {
    const Row& row = GetParam();
    Road road(row.stop);
    std::string all;
    for (int i = 0; i < kFlood; ++i) {
        all += row.message;
    }
    road.script([&](support::ScriptedServer& s) {
        if (row.stop == Stop::inGame11) {
            s.expect("\x05\x0B\x0D\x0E");
        }
        // One write per message, back to back.
        s.waitFor([&] {
            road.target = road.bytesRead.load() + static_cast<std::int64_t>(all.size());
            return true;
        });
        for (int i = 0; i < kFlood; ++i) {
            s.send(row.message);
        }
        s.waitFor([&] { return road.bytesRead.load() >= road.target.load(); });
        road.sendEach(s, {row.valid});
    });
    ASSERT_TRUE(road.drive()) << "state " << road.c().state() << ", screen " << road.c().screen();
    Window& c = road.c();

    // A user who reads each box for 20 ms.
    int open = 0;
    int deepest = 0;
    int shown = 0;
    c.form.facilities().onBoxShown = [&](QWidget& widget) {
        ++shown;
        deepest = std::max(deepest, ++open);
        QTimer::singleShot(20, &widget, [&open, &widget] {
            --open;
            static_cast<QMessageBox&>(widget).accept();
        });
    };
    // The window's own timers keep running during the flood.
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(10);
    std::string toGame;
    if (row.stop == Stop::inGame11) {
        std::string packet;
        for (char i = 1; i <= 22; ++i) {
            packet += i;
        }
        road.localGame.sendAll(packet);
    }

    road.release();
    ASSERT_TRUE(support::qtPumpUntil(
        [&] {
            if (road.localGame.valid()) {
                toGame += road.localGame.recvExactly(1 << 20, 5);
            }
            return road.inCharge().finished();
        },
        20000));
    EXPECT_EQ(road.inCharge().failure(), "");
    ASSERT_TRUE(c.reach(row.state, row.screen))
        << "state " << c.state() << ", screen " << c.screen();
    support::qtPumpFor(50);

    EXPECT_GT(ticks, 0);
    EXPECT_LE(deepest, 1) << shown << " boxes";
    EXPECT_EQ(c.ended, 0);
    if (row.valid == "allready") {
        EXPECT_TRUE(c.frame().visible(core::ControlKind::btns, 0));
        EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 5), protocol::kEveryoneReadyText);
    }
    if (row.valid.starts_with("ok,1:")) {
        EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 1), "ann");
        EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 2), "bob");
    }
    if (row.stop == Stop::inGame11) {
        // Whatever came in one piece went to the game; the last word is passed down whole.
        toGame += road.localGame.recvExactly(5, 500);
        EXPECT_GE(toGame.size(), 5U);
        EXPECT_TRUE(toGame.ends_with("start"));
        EXPECT_EQ(c.lobby().sMaster->state(), net::sckConnected);
    }
}

// Refusals that keep coming, each in a notification of its own, while the user still reads the
// first box: one box, not one inside the other for each message.
TEST(FloodWhileABoxIsOpen, RefusalsOpenNoBoxInsideTheBox) {
    Road road(Stop::create7);
    const std::vector<std::string> refusals(200, "no");
    road.script([&](support::ScriptedServer& s) {
        road.sendEach(s, refusals, true);
        road.sendEach(s, {"ok"});
    });
    ASSERT_TRUE(road.drive());
    Window& c = road.c();
    int open = 0;
    int deepest = 0;
    std::vector<std::string> texts;
    c.form.facilities().onBoxShown = [&](QWidget& widget) {
        texts.push_back(ui::fromQt(static_cast<QMessageBox&>(widget).text()));
        deepest = std::max(deepest, ++open);
        // Dismissed once the server is done.
        auto* reading = new QTimer(&widget);
        QObject::connect(reading, &QTimer::timeout, [&, reading] {
            if (road.inCharge().finished()) {
                reading->stop();
                --open;
                static_cast<QMessageBox&>(widget).accept();
            }
        });
        reading->start(5);
    };

    road.release();
    ASSERT_TRUE(faults::waitDone(road.inCharge(), 20000));
    EXPECT_EQ(road.inCharge().failure(), "");
    ASSERT_TRUE(c.reach(core::state::gameRoom, 9));
    support::qtPumpFor(50);

    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(texts, std::vector<std::string>{protocol::kCreationFailedText});
    EXPECT_EQ(open, 0);
    EXPECT_EQ(c.ended, 0);
}

INSTANTIATE_TEST_SUITE_P(States, Flood, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
