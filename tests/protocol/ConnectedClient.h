// A client connected to a fake server and greeted, for feeding it server messages one at a
// time through the real data-arrival handler.
#pragma once

#include "LobbyHarness.h"
#include "PacketHandler.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace protocoltest {

// A client connected to a fake server, greeted, then put in the state a case needs. Messages
// go through the real data-arrival handler; the count tells when one has been handled.
struct Connected {
    support::TcpListener server;
    support::LobbyHarness h{support::testConstants(server.port())};
    support::TcpConnection peer;
    int handled = 0;

    Connected() {
        peer = h.loadAndGreet(server);
        h.lobby.sMaster->onDataArrival = [this](std::int32_t n) {
            protocol::sMaster_DataArrival(h.lobby, n);
            ++handled;
        };
    }

    void deliver(const std::string& message) {
        const int before = handled;
        peer.sendAll(message);
        ASSERT_TRUE(h.window.pumpUntil([&] { return handled > before; }));
    }
};

inline std::vector<std::string> boxTexts(const support::ScriptedWindow& w) {
    std::vector<std::string> texts;
    for (const auto& b : w.boxes) {
        texts.push_back(b.text);
    }
    return texts;
}

} // namespace protocoltest
