// The real window logged in as ann on a scripted game server, at the main menu, the server's
// script going on with what the test adds.
#pragma once

#include "ClientWindow.h"
#include "TcpConnection.h"

#include <cstdint>
#include <functional>
#include <string>

namespace e2e {

inline const std::string kLogin = "\x03,ann,pw1\x00"s;

struct AtMenu : AtLogin {
    explicit AtMenu(const std::function<void(support::ScriptedServer&)>& more)
        : AtLogin([&](support::ScriptedServer& s) {
              s.expect(kLogin).send("login,ok");
              more(s);
          }) {
        Client& c = *client;
        c.click(c.frame().button(0));
        c.type(0, "ann");
        c.type(1, "pw1");
        c.enter(1);
        c.reach(6);
    }
    Client& c() { return *client; }
    std::uint16_t gamePort() { return client->lobby().constants.localGamePort; }

    // Creates the game Room from the main menu; once in its room (false when the room did not
    // come), the local game's connection to the client.
    bool openRoom(support::TcpConnection& game) {
        Client& w = *client;
        w.click(w.frame().button(0)); // Create a Game
        w.type(0, "Room");
        w.enter(0);
        if (!w.reach(9)) {
            return false;
        }
        game = support::TcpConnection::ConnectTo(gamePort());
        return true;
    }
};

} // namespace e2e
