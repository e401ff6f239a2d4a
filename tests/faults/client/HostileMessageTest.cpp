// A server that sends garbage, keywords with 00 and FF stuck to them, and a 10 MB message in
// each state: the client neither ends nor hangs, reads each as the state says, and still
// answers the next valid message correctly.
#include "FaultyRoad.h"
#include "gameRoomStates.h"
#include "lobbyStates.h"
#include "versionAndLogin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>

using faults::Road;
using faults::Stop;
using faults::Window;
using namespace std::string_literals;

namespace {

// Every byte value, in a fixed random order, with a comma somewhere in it.
std::string garbage(std::size_t size, unsigned seed = 7) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(random() & 0xFF);
    }
    bytes[size / 2] = ',';
    return bytes;
}

std::string without(std::string bytes, char gone) {
    std::erase(bytes, gone);
    return bytes;
}

std::string unescaped(std::string bytes) {
    std::replace(bytes.begin(), bytes.end(), '\xFF', '\x00');
    return bytes;
}

// A game packet whose bytes are their positions, 1 to 22.
std::string gamePacket() {
    std::string p;
    for (char i = 1; i <= 22; ++i) {
        p += i;
    }
    return p;
}

const std::string kBig = garbage(10 * 1024 * 1024, 11);
const std::string kMismatch = protocol::versionMismatchText(core::Constants{});

struct Row {
    const char* name;
    Stop stop;
    std::vector<std::string> hostile; // each arrives on its own
    std::string valid;                // then this one, unless empty
    std::vector<std::string> boxes;
    std::int32_t state;
    std::int32_t screen;
    // In state 11: the local game receives the hostile messages whole.
    bool relayed = false;
};

void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

const std::string kIssue = protocol::kCreationFailedText;
const std::string kFailed = protocol::kLobbyRefusedText;

const Row kRows[] = {
    {"GarbageInTheVersionCheck", Stop::master1, {garbage(512)}, "", {kMismatch}, 1, 1},
    {"OkWithANulIsARefusal", Stop::game1, {"ok\0"s}, "", {kMismatch}, 1, 2},
    // Without commas: a list of no servers, so nothing is probed.
    {"GarbageAsTheServerList", Stop::master2, {without(garbage(512), ',')}, "", {}, 2, 2},
    {"GarbageAndStuckBytesAtLogin",
     Stop::login3,
     {garbage(512), "login,ok\0"s, "login\0,ok"s, "\0login,ok"s, "create\xFF,ok"s, "login,\xFFok"s},
     "login,ok",
     {},
     6,
     6},
    {"GarbageAndStuckBytesAtTheMainMenu",
     Stop::menu6,
     {garbage(512), "ok\0,1,|"s, "ok,1\0,|"s, "ok,\xFF"s},
     faults::kLobbyList,
     {kFailed, kFailed},
     9,
     8},
    {"GarbageAndStuckBytesWhileCreating",
     Stop::create7,
     {garbage(512), "ok\0"s, "\xFFok"s},
     "ok",
     {kIssue, kIssue, kIssue},
     10,
     9},
    // Only "fail" itself ends the program; anything else in the lobby answers the join.
    {"FailWithANulInTheLobbyIsARoster",
     Stop::lobby9,
     {"fail\0"s, garbage(512), "allready\0"s, "\0allready"s},
     "allready",
     {},
     10,
     9},
    {"GarbageAndStuckBytesInTheGameRoom",
     Stop::room10,
     {garbage(512), "allready\0"s, "start\xFF"s, "\0start"s, "start\0,"s},
     "allready",
     {},
     10,
     9},
    {"GarbageInGame",
     Stop::inGame11,
     {garbage(512)},
     "\x10\x20\x30\x40\x50\x60\x01",
     {},
     11,
     10,
     true},
    {"TenMegabytesAtLogin", Stop::login3, {kBig}, "login,ok", {}, 6, 6},
    {"TenMegabytesInTheGameRoom", Stop::room10, {kBig}, "allready", {}, 10, 9},
    // How the reads cut it decides what the game gets (an arrival of whole frames is frames):
    // only that the valid frame follows is known. No byte is a status 2, so the title stays.
    {"TenMegabytesInGame",
     Stop::inGame11,
     {without(kBig, '\x02')},
     "\x10\x20\x30\x40\x50\x60\x01",
     {},
     11,
     10},
};

// The bytes the local game has been handed, read while the window keeps running.
std::string readFromClient(support::TcpConnection& game, std::size_t n, int ms = 10000) {
    std::string got;
    QTimer look;
    look.start(2);
    support::qtPumpUntil(
        [&] {
            got += game.recvExactly(n - got.size(), 5);
            return got.size() >= n;
        },
        ms);
    return got;
}

class HostileMessage : public testing::TestWithParam<Row> {};

TEST_P(HostileMessage, IsReadAsTheStateSaysAndTheNextOneStillWorks) {
    const Row& row = GetParam();
    const bool inGame = row.stop == Stop::inGame11;
    Road road(row.stop);
    road.script([&](support::ScriptedServer& s) {
        if (inGame) {
            s.expect("\x05\x0B\x0D\x0E");
        }
        std::vector<std::string> all = row.hostile;
        if (!row.valid.empty()) {
            all.push_back(row.valid);
        }
        road.sendEach(s, all);
        if (row.stop == Stop::master1 || row.stop == Stop::game1) {
            s.expectClosed(); // refused: the client hangs up
        }
    });
    ASSERT_TRUE(road.drive()) << "state " << road.c().state() << ", screen " << road.c().screen();
    Window& c = road.c();
    if (inGame) {
        road.localGame.sendAll(gamePacket());
    }

    road.release();
    ASSERT_TRUE(faults::waitDone(road.inCharge(), 15000));
    EXPECT_EQ(road.inCharge().failure(), "");
    std::string rebuilt = gamePacket();
    rebuilt.replace(4, 4, "\x10\x20\x30\x40");
    rebuilt[10] = '\x50';
    rebuilt[12] = '\x60';
    if (row.relayed) {
        std::string expected;
        for (const std::string& m : row.hostile) {
            expected += unescaped(m);
        }
        const std::string got = readFromClient(road.localGame, expected.size() + 22);
        ASSERT_EQ(got.size(), expected.size() + 22);
        EXPECT_TRUE(got.substr(0, expected.size()) == expected);
        EXPECT_EQ(support::hexBytes(got.substr(expected.size())), support::hexBytes(rebuilt));
    } else if (inGame) {
        std::string got;
        QTimer look;
        look.start(2);
        support::qtPumpUntil(
            [&] {
                got += road.localGame.recvExactly(std::size_t{1} << 20, 5);
                return got.size() >= 22 && got.compare(got.size() - 22, 22, rebuilt) == 0;
            },
            // Ten megabytes of whole frames reach the game three times as long: room for a
            // sanitized build on a loaded machine.
            60000);
        ASSERT_GE(got.size(), 22U);
        EXPECT_EQ(support::hexBytes(got.substr(got.size() - 22)), support::hexBytes(rebuilt));
    }
    ASSERT_TRUE(c.reach(row.state, row.screen, 5000))
        << "state " << c.state() << ", screen " << c.screen();
    support::qtPumpFor(50);

    std::vector<std::string> texts;
    for (const faults::Box& b : c.boxes) {
        texts.push_back(b.text);
    }
    EXPECT_EQ(texts, row.boxes);
    EXPECT_EQ(c.ended, 0);
    EXPECT_EQ(c.title(), core::settings::kWindowTitle);
    if (row.state == core::state::gameRoom) {
        EXPECT_EQ(c.frame().visible(core::ControlKind::btns, 0), row.valid == "allready");
    }
    if (row.valid == "allready") {
        EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 5), protocol::kEveryoneReadyText);
    }
    if (row.state == core::state::mainMenu) {
        EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 0), "Welcome  Please choose an option");
    }
    if (row.state == core::state::lobby) {
        EXPECT_EQ(c.rows(), std::vector<std::string>{"Arena\tbob\t1/2\t38"});
    }
    if (inGame) {
        EXPECT_EQ(c.lobby().sMaster->state(), net::sckConnected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryState, HostileMessage, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

} // namespace
