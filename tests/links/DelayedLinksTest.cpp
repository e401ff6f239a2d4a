// Whole games across real links: the lobby server and the players, each in a network namespace
// of its own, the links delayed with jitter and losing packets where a test says so. Every
// player is its own process: the real window with a stand-in game, checking that every relayed
// packet is intact and carries its frame of every player.
#include "LabGame.h"
#include "NetLab.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kRuns = 10;
constexpr int kFrames = 600;
// Each direction of a player's link: 20 ms, give or take 2.5.
const netlab::Link kPlayerLink{20, 2.5, 0};

void report(const netlab::GameResult& game) {
    for (std::size_t i = 0; i < game.players.size(); ++i) {
        std::printf("%s arrivals %d (%d merged)\n", i == 0 ? "creator" : "joiner",
                    game.players[i].arrivals, game.players[i].merged);
    }
}

// A game of 60 frames a second on lossy links, the loss switched on once every player is in
// the game room: the frames a lost one held back reach the window in one read with its
// repair, on the way down, and the units on the way up.
void playLossyGame(netlab::Lab& lab, int players, const std::vector<std::pair<int, double>>& loss) {
    netlab::LabServer server(lab, LOBBY_SERVER_PATH);
    ASSERT_TRUE(server.running()) << server.error();
    bool lossy = false;
    netlab::GameStyle style;
    style.players = players;
    style.inRoom = [&] {
        lossy = true;
        for (const auto& [host, percent] : loss) {
            lossy = lab.addLoss(host, percent) && lossy;
        }
    };
    const netlab::GameResult game =
        netlab::playLabGame(lab, LINK_PLAYER_PATH, 1, kFrames, 120000, style);
    EXPECT_TRUE(lossy) << lab.error();
    EXPECT_TRUE(game.ok()) << game.outputs() << "--- server\n" << server.log();
    report(game);
}

TEST(DelayedLinks, TwoPlayerGamesAtFortyMillisecondsRoundTripRelayEveryFrameIntact) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    netlab::Lab lab({{}, kPlayerLink, kPlayerLink});
    ASSERT_TRUE(lab.up()) << lab.error();
    const netlab::RoundTrip trip = lab.roundTrip(1, 0);
    std::printf("round trip player to server: median %.1f ms (%.1f to %.1f)\n", trip.medianMs,
                trip.minMs, trip.maxMs);
    EXPECT_GT(trip.medianMs, 35);
    EXPECT_LT(trip.medianMs, 60);

    netlab::LabServer server(lab, LOBBY_SERVER_PATH);
    ASSERT_TRUE(server.running()) << server.error();
    for (int run = 1; run <= kRuns; ++run) {
        const netlab::GameResult game =
            netlab::playLabGame(lab, LINK_PLAYER_PATH, run, kFrames, 90000);
        EXPECT_TRUE(game.ok()) << "run " << run << "\n" << game.outputs();
        std::printf("run %d: ", run);
        report(game);
        if (!game.ok()) {
            std::printf("server log:\n%s", server.log().c_str());
            break;
        }
    }
}

// A game that leaves more than a round trip between two packets, on links losing 2% from the
// start (the lobby and the room too): the server writes nothing more while a message is
// unacknowledged, so nothing arrives together.
TEST(DelayedLinks, APacketEvery100MsAtFortyMillisecondsWithTwoPercentLossRelaysEveryFrameIntact) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    const netlab::Link lossy{20, 2.5, 2};
    netlab::Lab lab({{}, lossy, lossy});
    ASSERT_TRUE(lab.up()) << lab.error();
    netlab::LabServer server(lab, LOBBY_SERVER_PATH);
    ASSERT_TRUE(server.running()) << server.error();
    // 250 packets 100 ms apart: about five lost on each player's way down.
    netlab::GameStyle style;
    style.everyMs = 100;
    const netlab::GameResult game =
        netlab::playLabGame(lab, LINK_PLAYER_PATH, 1, 250, 90000, style);
    EXPECT_TRUE(game.ok()) << game.outputs() << "--- server\n" << server.log();
    report(game);
}

TEST(DelayedLinks, AGameAtSixtyFramesASecondAtFortyMillisecondsWithTwoPercentLossStaysWhole) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    netlab::Lab lab({{}, kPlayerLink, kPlayerLink});
    ASSERT_TRUE(lab.up()) << lab.error();
    playLossyGame(lab, 2, {{1, 2}, {2, 2}});
}

// 30 ms each way on the server's link and on each player's: 120 ms round trip, each packet
// crossing two links that lose 1% each.
TEST(DelayedLinks, AGameAtSixtyFramesASecondAt120MillisecondsWithOnePercentLossStaysWhole) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    const netlab::Link half{30, 2.5, 0};
    netlab::Lab lab({half, half, half});
    ASSERT_TRUE(lab.up()) << lab.error();
    const netlab::RoundTrip trip = lab.roundTrip(1, 0);
    EXPECT_GT(trip.medianMs, 110);
    EXPECT_LT(trip.medianMs, 150);
    playLossyGame(lab, 2, {{0, 1}, {1, 1}, {2, 1}});
}

// Units lost on the way up reach the server later in one read with the units after them: its
// reader is a stream, so every frame still carries every player's bytes of that frame.
TEST(DelayedLinks, FourPlayersAtFortyMillisecondsWithTwoPercentLossEachFrameCarriesEveryPlayer) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    netlab::Lab lab({{}, kPlayerLink, kPlayerLink, kPlayerLink, kPlayerLink});
    ASSERT_TRUE(lab.up()) << lab.error();
    playLossyGame(lab, 4, {{1, 2}, {2, 2}, {3, 2}, {4, 2}});
}

} // namespace
