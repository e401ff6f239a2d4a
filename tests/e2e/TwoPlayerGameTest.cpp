// A whole game end to end: one lobby server, two real windows, each with its own stand-in game
// on its own game port. Accounts, login, a game created by one and joined from the lobby list
// by the other, both games connect, everyone is ready, the start, and 600 relayed frames.
#include "PlayerRoad.h"
#include "ServerThread.h"
#include "StandinThread.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using e2e::Client;
using support::qtPumpUntil;

namespace {
constexpr int kFrames = 600;
} // namespace

TEST(TwoPlayerGame, AccountsLoginCreateJoinReadyStartAndSixHundredFramesRelayed) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lobby-e2e-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    {
        support::ServerThread server((folder / "accounts.db").string());
        Client anna(server.port());
        Client ben(server.port());
        ASSERT_NE(anna.lobby().constants.localGamePort, ben.lobby().constants.localGamePort);

        ASSERT_EQ(e2e::logIn(anna, "anna"), "");
        ASSERT_EQ(e2e::logIn(ben, "ben"), "");

        ASSERT_EQ(e2e::createGame(anna, "Duel"), "");

        ASSERT_EQ(e2e::enterLobby(ben), "");
        ASSERT_EQ(ben.rows().size(), 1U);
        EXPECT_TRUE(ben.rows()[0].starts_with("Duel\tanna\t1/2\t")) << ben.rows()[0];
        ASSERT_EQ(e2e::joinRow(ben, 0), "");
        EXPECT_EQ(ben.lobby().mySlot, 2);

        e2e::ArrivalCount annaArrivals;
        e2e::ArrivalCount benArrivals;
        e2e::countArrivals(anna, annaArrivals);
        e2e::countArrivals(ben, benArrivals);
        standin::StandinThread annaGame(
            standin::twoPlayerStandin(anna.lobby().constants.localGamePort, 1, kFrames));
        standin::StandinThread benGame(
            standin::twoPlayerStandin(ben.lobby().constants.localGamePort, 2, kFrames));

        ASSERT_EQ(e2e::startWhenReady(anna, 10000), "");
        ASSERT_TRUE(qtPumpUntil([&] { return anna.screen() == 10 && ben.screen() == 10; }));

        // The games report on their own threads: look now and then.
        QTimer look;
        look.start(20);
        ASSERT_TRUE(qtPumpUntil([&] { return annaGame.done && benGame.done; }, 40000));
        EXPECT_EQ(annaGame.exitCode, 0) << annaGame.err.str();
        EXPECT_EQ(benGame.exitCode, 0) << benGame.err.str();
        EXPECT_EQ(anna.form.window().windowTitle().toStdString(), core::settings::kWindowTitle);
        std::printf("relayed arrivals: anna %d (%d merged), ben %d (%d merged)\n",
                    annaArrivals.total, annaArrivals.merged, benArrivals.total, benArrivals.merged);
        EXPECT_TRUE(anna.boxes.size() == 1 && ben.boxes.size() == 1); // "Account ... Created!"
    }
    std::filesystem::remove_all(folder);
}
