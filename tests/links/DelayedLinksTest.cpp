// Whole games across real links: the lobby server and two players, each in a network namespace
// of its own, the players' links delayed with jitter, so that the round trip between a player
// and the server is about 40 ms. Every player is its own process: the real window with a
// stand-in game, checking every relayed packet.
#include "NetLab.h"
#include "TwoPlayerRun.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

constexpr int kRuns = 10;
constexpr int kFrames = 600;
// Each direction of a player's link: 20 ms, give or take 2.5.
const netlab::Link kPlayerLink{20, 2.5, 0};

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
            netlab::playTwoPlayerGame(lab, LINK_PLAYER_PATH, run, kFrames, 90000);
        EXPECT_TRUE(game.ok()) << "run " << run << "\n--- creator\n"
                               << game.creator.output << "--- joiner\n"
                               << game.joiner.output;
        std::printf("run %d: arrivals creator %d (%d merged), joiner %d (%d merged)\n", run,
                    game.creator.arrivals, game.creator.merged, game.joiner.arrivals,
                    game.joiner.merged);
        if (!game.ok()) {
            std::printf("server log:\n%s", server.log().c_str());
            break;
        }
    }
}

// A lost segment holds back at the client whatever the server wrote after it, and the repair
// brings it all in one read. A game that leaves a round trip between two packets must lose
// nothing to that: the server writes nothing more while a message is unacknowledged.
TEST(DelayedLinks, AGameAtFortyMillisecondsWithTwoPercentLossRelaysEveryFrameIntact) {
    if (const std::string why = netlab::Lab::unavailable(); !why.empty()) {
        GTEST_SKIP() << "no network lab here: " << why;
    }
    const netlab::Link lossy{20, 2.5, 2};
    netlab::Lab lab({{}, lossy, lossy});
    ASSERT_TRUE(lab.up()) << lab.error();
    netlab::LabServer server(lab, LOBBY_SERVER_PATH);
    ASSERT_TRUE(server.running()) << server.error();
    // 250 packets 100 ms apart: about five lost on each player's way down.
    const netlab::GameResult game =
        netlab::playTwoPlayerGame(lab, LINK_PLAYER_PATH, 1, 250, 90000, {true, 100});
    EXPECT_TRUE(game.ok()) << "--- creator\n"
                           << game.creator.output << "--- joiner\n"
                           << game.joiner.output << "--- server\n"
                           << server.log();
    std::printf("arrivals creator %d (%d merged), joiner %d (%d merged)\n", game.creator.arrivals,
                game.creator.merged, game.joiner.arrivals, game.joiner.merged);
}

} // namespace
