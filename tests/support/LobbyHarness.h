// A fresh client for each test: the real control pool on an offscreen frame, a scripted
// window, the shared context, and the program's own event wiring.
#pragma once

#include "EventWiring.h"
#include "Lobby.h"
#include "ScriptedWindow.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestConstants.h"
#include "frameDrawer.h"
#include "startup.h"

#include <QWidget>

namespace support {

struct LobbyHarness {
    explicit LobbyHarness(core::Constants constants)
        : frame(mainframe), lobby(frame, window, std::move(constants)) {
        mainframe.resize(800, 320);
    }

    // Window load with every handler hooked up as the program hooks them.
    void load() { core::Form_Load(lobby, screens::attachEvents); }
    // Window load against a fake master: its end of the link, with the version check read (so
    // that closing it is an orderly close and not a reset).
    TcpConnection loadAndGreet(TcpListener& master) {
        load();
        TcpConnection link = master.accept();
        window.pumpUntil([&] { return lobby.currentState == core::state::versionCheck; });
        link.recvExactly(4);
        return link;
    }

    QWidget mainframe;
    ScriptedWindow window;
    ui::frameDrawer frame;
    core::Lobby lobby;
};

} // namespace support
