// Two players of a running game on the service, and one frame of it relayed.
#pragma once

#include "ScriptedPlayer.h"

#include <cstdint>
#include <string>

namespace servicetest {

struct TwoPlayers {
    TwoPlayers(std::uint16_t port, const std::string& prefix, const std::string& from = "127.0.0.1")
        : first(port, from), second(port, from) {
        faults::ScriptedPlayer* both[] = {&first, &second};
        started = first.connected() && second.connected() && faults::startGame(both, 2, prefix);
    }

    // Both send a unit and both get the frame; the creator's bytes 11 and 13 differ from the
    // second player's, so the frame is out of sync (status 2).
    bool relay(char a = 0x10, char b = 0x50) {
        first.send(std::string{a, '\x0B', '\x0D', '\x0E'});
        second.send(std::string{b, '\x0C', '\x0D', '\x0E'});
        const std::string frame{a, b, '\xFF', '\xFF', '\x0B', '\x0D', '\x02'};
        return first.expect(frame) && second.expect(frame);
    }

    faults::ScriptedPlayer first;
    faults::ScriptedPlayer second;
    bool started = false;
};

} // namespace servicetest
