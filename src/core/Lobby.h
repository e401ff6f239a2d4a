// The context every handler shares: the program-wide variables, the constants, the two socket
// objects, the control pool and the window.
#pragma once

#include "ControlPool.h"
#include "WindowFacilities.h"
#include "definitions.h"

#include "CEventSocket.h"
#include "SocketError.h"

#include <memory>

namespace core {

struct Lobby : Definitions {
    Lobby(ControlPool& pool, WindowFacilities& win, Constants c = {})
        : constants(std::move(c)), frame(pool), window(win) {}
    Lobby(const Lobby&) = delete;
    Lobby& operator=(const Lobby&) = delete;

    const Constants constants;
    ControlPool& frame;
    WindowFacilities& window;
    // Created when the window loads, released when it unloads.
    std::unique_ptr<net::CEventSocket> sMaster;
    std::unique_ptr<net::CEventSocket> sQRB;
};

} // namespace core
