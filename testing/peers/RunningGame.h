// Scripted players brought into a running game: the first creates it, the others join from the
// lobby, every game links, the creator starts. And two players of a running game that go on
// playing while a test does something else to the server: the check that it keeps serving them.
#pragma once

#include "LobbyClient.h"

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace support {

// Logs the players in as prefix1, prefix2... and starts the game prefixgame.
::testing::AssertionResult startGame(LobbyClient* const* players, int count,
                                     const std::string& prefix);
// The same with players already logged in, into the game of that name.
::testing::AssertionResult startLoggedIn(LobbyClient* const* players, int count,
                                         const std::string& game);
inline ::testing::AssertionResult startLoggedIn(std::initializer_list<LobbyClient*> players,
                                                const std::string& game) {
    return startLoggedIn(players.begin(), static_cast<int>(players.size()), game);
}

// One frame of two players in slots 1 and 2: each sends a unit with its slot byte, both receive
// the packet (in sync).
::testing::AssertionResult relayOneFrame(LobbyClient& creator, LobbyClient& joiner);

class RunningGame {
public:
    // Names start with prefix; both connect from the loopback address from.
    RunningGame(std::uint16_t port, const std::string& prefix,
                const std::string& from = "127.0.0.1");

    bool started() const { return started_; }
    // Both send a unit and both get the frame; the creator's bytes 11 and 13 differ from the
    // second player's, so the frame is out of sync (status 2).
    bool relay(char a = 0x10, char b = 0x50);
    // Frames one at a time, each with bytes of its own, and every one whole at both.
    bool relays(int frames = 3);
    // The longest round trip of a frame seen by relays().
    std::chrono::milliseconds slowest() const { return slowest_; }

    LobbyClient first;
    LobbyClient second;

private:
    bool started_ = false;
    std::chrono::milliseconds slowest_{0};
};

} // namespace support
