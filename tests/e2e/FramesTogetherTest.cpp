// Frames of a running game that reach the real window in one read, as a lost segment's repair
// brings them: each is rebuilt on the game's last packet and handed down on its own, through
// the whole window (offscreen) between a scripted server and a stand-in game.
#include "AtMenu.h"
#include "Escape.h"
#include "relayLink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

using e2e::AtMenu;
using e2e::Client;
using support::qtPumpUntil;
using namespace std::string_literals;

namespace {

// A 22-byte game packet whose bytes equal their positions.
std::string countingPacket() {
    std::string p;
    for (int i = 1; i <= 22; ++i) {
        p += static_cast<char>(i);
    }
    return p;
}

// What the game gets for one frame on this template (its byte 14 is the game's own).
std::string rebuilt(std::string p, const std::string& frame) {
    for (std::size_t i = 0; i < 4; ++i) {
        p[4 + i] = frame[i];
    }
    p[10] = frame[4];
    p[12] = frame[5];
    return messages::unescaped(std::move(p));
}

// n frames, each different, with escaped zeros in the players' bytes here and there.
std::string frames(int n, char first) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const char b = static_cast<char>(first + i);
        std::string f = {b,
                         static_cast<char>(b + 0x10),
                         static_cast<char>(b + 0x20),
                         static_cast<char>(b + 0x30),
                         static_cast<char>(b + 0x40),
                         static_cast<char>(b + 0x50),
                         '\x01'};
        f[static_cast<std::size_t>(i % 6)] = messages::kEscapedZero;
        out += f;
    }
    return out;
}

std::string rebuiltAll(const std::string& tmpl, const std::string& arrival) {
    std::string out;
    for (std::size_t at = 0; at < arrival.size(); at += 7) {
        out += rebuilt(tmpl, arrival.substr(at, 7));
    }
    return out;
}

} // namespace

TEST(FramesTogether, EachFrameOfOneArrivalReachesTheGameOnItsOwn) {
    const std::string packet = countingPacket();
    // Out of sync first, in sync after: the title follows each frame, not the arrival.
    const std::string two = "\x10\xFF\x30\x40\x50\x60\x02\x11\x21\x31\x41\xFF\x61\x01"s;
    const std::string three = frames(3, 0x12);
    const std::string ten = frames(10, 0x13);
    const std::string early = frames(2, 0x14);
    std::vector<std::int32_t> arrivals; // bytes of each read in game
    std::atomic<int> read{0};
    std::atomic<bool> started{false};
    AtMenu at([&](support::ScriptedServer& s) {
        s.expect("\x05,Room,2,\x00"s).send("ok").expect("\x07").send("start");
        // Before the game has sent a packet: nothing to write the frames into.
        s.waitFor([&] { return started.load(); }).send(early).waitFor([&] { return read >= 1; });
        s.expect("\x05\x0B\x0D\x0E");
        for (const std::string* arrival : {&two, &three, &ten}) {
            const int before = arrival == &two ? 1 : arrival == &three ? 2 : 3;
            s.waitFor([&, before] { return read >= before; }).send(*arrival);
        }
        s.waitFor([&] { return read >= 4; }).expectSilence(100);
    });
    Client& c = at.c();
    support::TcpConnection game;
    ASSERT_TRUE(at.openRoom(game));
    net::CEventSocket& link = *c.lobby().sMaster;
    auto handler = link.onDataArrival;
    link.onDataArrival = [&](std::int32_t bytes) {
        const bool inGame = c.lobby().currentState == core::state::inGame;
        handler(bytes);
        if (inGame) {
            arrivals.push_back(bytes);
            ++read;
        }
    };
    ASSERT_TRUE(c.reach(10));
    started = true;
    ASSERT_EQ(game.recvExactly(14), "u can connect\x00"s);

    ASSERT_TRUE(qtPumpUntil([&] { return read >= 1; }));
    EXPECT_EQ(game.recvExactly(1, 100), "") << "a frame before any game packet was not dropped";
    game.sendAll(packet);
    ASSERT_TRUE(qtPumpUntil([&] { return read >= 4; }));

    ASSERT_EQ(arrivals, (std::vector<std::int32_t>{14, 14, 21, 70}))
        << "the frames did not arrive together";
    std::string want = rebuiltAll(packet, two);
    EXPECT_EQ(game.recvExactly(want.size(), 500), want);
    want = rebuiltAll(packet, three);
    EXPECT_EQ(game.recvExactly(want.size(), 500), want);
    want = rebuiltAll(packet, ten);
    EXPECT_EQ(game.recvExactly(want.size(), 500), want);
    EXPECT_EQ(c.form.window().windowTitle().toStdString(), gamelink::kOutOfSyncTitle);
    EXPECT_TRUE(e2e::waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}
