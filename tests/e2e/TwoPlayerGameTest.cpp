// A whole game end to end: one lobby server, two real windows, each with its own stand-in game
// on its own game port. Accounts, login, a game created by one and joined from the lobby list
// by the other, both games connect, everyone is ready, the start, and 600 relayed frames.
#include "ClientWindow.h"
#include "ServerThread.h"
#include "StandinThread.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

using core::ControlKind;
using e2e::Client;
using support::qtPumpUntil;

namespace {

constexpr int kFrames = 600;

void logIn(Client& c, const char* name) {
    ASSERT_TRUE(c.reach(2)) << name;
    c.frame().setSelectedRow(ControlKind::lists, 0, 0);
    c.click(c.frame().label(1));
    ASSERT_TRUE(c.reach(3)) << name;
    c.click(c.frame().button(1)); // Create Account
    c.type(0, name);
    c.type(1, "pw1");
    c.click(c.frame().button(0));
    ASSERT_TRUE(c.reach(4)) << name; // created, the login form filled in
    c.click(c.frame().button(0));
    ASSERT_TRUE(c.reach(6)) << name;
}

// Arrivals from the server once the game runs, and those that held more than one packet.
struct ArrivalCount {
    int total = 0;
    int merged = 0;
};

void countArrivals(Client& c, ArrivalCount& count) {
    net::CEventSocket& sMaster = *c.lobby().sMaster;
    auto handler = sMaster.onDataArrival;
    sMaster.onDataArrival = [&c, &count, handler](std::int32_t bytes) {
        if (c.lobby().currentState == core::state::inGame) {
            ++count.total;
            count.merged += bytes > 7 ? 1 : 0;
        }
        handler(bytes);
    };
}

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

        logIn(anna, "anna");
        logIn(ben, "ben");

        anna.click(anna.frame().button(0)); // Create a Game
        anna.type(0, "Duel");
        anna.enter(0);
        ASSERT_TRUE(anna.reach(9));

        ben.click(ben.frame().button(1)); // Join the Lobby
        ASSERT_TRUE(ben.reach(8));
        ASSERT_EQ(ben.rows().size(), 1U);
        EXPECT_TRUE(ben.rows()[0].starts_with("Duel\tanna\t1/2\t")) << ben.rows()[0];
        QListWidget& list = ben.frame().list(0);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                          list.visualItemRect(list.item(0)).center());
        ASSERT_TRUE(ben.reach(9));
        EXPECT_EQ(ben.lobby().mySlot, 2);

        ArrivalCount annaArrivals;
        ArrivalCount benArrivals;
        countArrivals(anna, annaArrivals);
        countArrivals(ben, benArrivals);
        standin::StandinThread annaGame(
            standin::twoPlayerStandin(anna.lobby().constants.localGamePort, 1, kFrames));
        standin::StandinThread benGame(
            standin::twoPlayerStandin(ben.lobby().constants.localGamePort, 2, kFrames));

        ASSERT_TRUE(qtPumpUntil([&] { return anna.frame().visible(ControlKind::btns, 0); }, 10000));
        EXPECT_EQ(anna.frame().text(ControlKind::lbls, 5), "Everyone is ready! Start the game");
        anna.click(anna.frame().button(0)); // Start Game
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
