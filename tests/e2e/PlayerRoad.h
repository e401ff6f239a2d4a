// A player's road through the real window, as a user clicks and types it: a new account and its
// login, a game created or joined from the lobby list, the start once everyone is ready. Each
// step says what went wrong, or nothing, so that a test and a program without GoogleTest share
// it.
#pragma once

#include "ClientWindow.h"

#include <QListWidget>

#include <optional>
#include <string>

namespace e2e {

// Server choice (the first listed), a new account, the login it fills in: the main menu.
inline std::string logIn(Client& c, const std::string& name, int ms = 5000) {
    if (!c.reach(2, ms)) {
        return name + ": no server choice";
    }
    // A probe that lost its first connection attempt misses the one-second ceiling, and the
    // choice stays empty until the client asks the master again.
    if (!support::qtPumpUntil([&] { return c.screen() == 2 && !c.rows().empty(); }, ms)) {
        return name + ": no server listed";
    }
    c.frame().setSelectedRow(core::ControlKind::lists, 0, 0);
    c.click(c.frame().label(1));
    if (!c.reach(3, ms)) {
        return name + ": no login form";
    }
    c.click(c.frame().button(1)); // Create Account
    c.type(0, name.c_str());
    c.type(1, "pw1");
    c.click(c.frame().button(0));
    if (!c.reach(4, ms)) { // created, the login form filled in
        return name + ": the account was not created";
    }
    c.click(c.frame().button(0));
    return c.reach(6, ms) ? std::string() : name + ": not logged in";
}

// From the main menu to the room of a new game for this many players.
inline std::string createGame(Client& c, const std::string& game, int ms = 5000, int players = 2) {
    c.click(c.frame().button(0)); // Create a Game
    c.type(0, game.c_str());
    c.frame().setSelectedRow(core::ControlKind::cbos, 0, players - 2);
    c.enter(0);
    return c.reach(9, ms) ? std::string() : "the game " + game + " was not created";
}

// From the main menu to the lobby list.
inline std::string enterLobby(Client& c, int ms = 5000) {
    c.click(c.frame().button(1)); // Join the Lobby
    return c.reach(8, ms) ? std::string() : "no lobby";
}

// The row of the lobby list that starts with prefix, once the server has listed it.
inline std::optional<int> awaitRow(Client& c, const std::string& prefix, int ms) {
    std::optional<int> row;
    support::qtPumpUntil(
        [&] {
            const auto rows = c.rows();
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (rows[i].starts_with(prefix)) {
                    row = static_cast<int>(i);
                }
            }
            return row.has_value();
        },
        ms);
    return row;
}

// A click on a row of the lobby list: the game's room.
inline std::string joinRow(Client& c, int row, int ms = 5000) {
    QListWidget& list = c.frame().list(0);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {},
                      list.visualItemRect(list.item(row)).center());
    return c.reach(9, ms) ? std::string() : "the game could not be joined";
}

// The creator's Start once the room is full and ready: the game screen.
inline std::string startWhenReady(Client& c, int ms, int players = 2) {
    const auto full = [&] {
        for (std::int16_t slot = 1; slot <= players; ++slot) {
            const std::string name = c.frame().text(core::ControlKind::lbls, slot);
            if (name.empty() || name == "--Empty--") {
                return false;
            }
        }
        return true;
    };
    if (!support::qtPumpUntil(
            [&] { return full() && c.frame().visible(core::ControlKind::btns, 0); }, ms)) {
        return "the room never got full and ready";
    }
    const std::string says = c.frame().text(core::ControlKind::lbls, 5);
    if (says != "Everyone is ready! Start the game") {
        return "the ready room says: " + says;
    }
    c.click(c.frame().button(0)); // Start Game
    return std::string();
}

// Arrivals from the server once the game runs, and those that held more than one packet.
struct ArrivalCount {
    int total = 0;
    int merged = 0;
};

inline void countArrivals(Client& c, ArrivalCount& count) {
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

} // namespace e2e
