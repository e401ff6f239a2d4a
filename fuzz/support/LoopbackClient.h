// A client context for fuzzing: the program-wide variables, a recording pool and window, and
// the two socket objects connected over loopback to a stand-in server and a stand-in game,
// made once per process and connected again whenever a handler closed a link.
#pragma once

#include "Lobby.h"
#include "RecordingPool.h"
#include "ScriptedWindow.h"
#include "TcpListener.h"

#include <string>

namespace fuzz {

class LoopbackClient {
public:
    LoopbackClient();

    // Both links connected, both peers drained, the variables as at start-up.
    void reset();
    // Written by the server and handled by the program's data-arrival handler when sMaster
    // raises the arrival.
    void deliverFromServer(const std::string& message);
    // Written by the game and handled by the game link's data-arrival handler.
    void deliverFromGame(const std::string& packet);
    // After a handler unloaded the window: the peers go too.
    void afterUnload();

    support::ScriptedWindow window{"Quorbel Lobby", support::ScriptedWindow::Time::leaping};
    RecordingPool pool;
    support::TcpListener masterListener;
    core::Lobby lobby;
    int masterPeer = -1;
    int gamePeer = -1;

private:
    void connectGame();
};

} // namespace fuzz
