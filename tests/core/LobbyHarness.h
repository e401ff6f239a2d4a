// A fresh client for each test: the real control pool on an offscreen frame, a scripted
// window, and the shared context, with a fake master server's port.
#pragma once

#include "Lobby.h"
#include "ScriptedWindow.h"
#include "TestConstants.h"
#include "frameDrawer.h"

#include <QWidget>

namespace coretest {

struct LobbyHarness {
    explicit LobbyHarness(core::Constants constants)
        : frame(mainframe, lobby), lobby(frame, window, std::move(constants)) {
        mainframe.resize(800, 320);
    }

    QWidget mainframe;
    support::ScriptedWindow window;
    ui::frameDrawer frame;
    core::Lobby lobby;
};

} // namespace coretest
