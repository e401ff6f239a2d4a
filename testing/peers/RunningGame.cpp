/*
 * Takes scripted players through login, room creation, joining and start, then exchanges frames
 * between two of them. Each step waits for the server's answer before the next one that depends on
 * it, and the first failure is returned at once. RunningGame does the same setup in its
 * constructor and afterwards times frames, so a test can see whether the server still serves this
 * pair.
 */
#include "RunningGame.h"

#include <algorithm>

namespace support {

::testing::AssertionResult startGame(LobbyClient* const* players, int count,
                                     const std::string& prefix) {
    // With prefix "ab" and two players the names are ab1 and ab2, and the game is abgame.
    for (int i = 0; i < count; ++i) {
        if (auto r = players[i]->logIn(prefix + std::to_string(i + 1)); !r) {
            return r;
        }
    }
    return startLoggedIn(players, count, prefix + "game");
}

::testing::AssertionResult startLoggedIn(LobbyClient* const* players, int count,
                                         const std::string& game) {
    if (auto r = players[0]->createGame(game, count); !r) {
        return r << " (creating " << game << ")";
    }
    for (int i = 1; i < count; ++i) {
        if (auto r = players[i]->enterLobby(); !r) {
            return r << " (player " << i + 1 << " entering the lobby)";
        }
        if (auto r = players[i]->joinListedGame(game); !r) {
            return r << " (player " << i + 1 << " joining)";
        }
    }
    for (int i = 0; i < count; ++i) {
        players[i]->send(kGameConnected);
    }
    // Only the creator is told that everyone is ready.
    if (auto r = players[0]->readPast("allready"); !r) {
        return r;
    }
    // Sent only after "allready" has been read, so the start request cannot overtake a player's
    // connect message.
    players[0]->send(kStart);
    for (int i = 0; i < count; ++i) {
        if (auto r = players[i]->readPast("start"); !r) {
            return r << " (player " << i + 1 << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult relayOneFrame(LobbyClient& creator, LobbyClient& joiner) {
    // The units differ only in their first byte. The frame carries both first bytes, FF for each
    // of the two empty slots, the shared 0B and FF, and status 01.
    creator.send("\x05\x0B\xFF\x0E");
    joiner.send("\x06\x0B\xFF\x0E");
    for (LobbyClient* c : {&creator, &joiner}) {
        if (auto r = c->expect("\x05\x06\xFF\xFF\x0B\xFF\x01"); !r) {
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

RunningGame::RunningGame(std::uint16_t port, const std::string& prefix, const std::string& from)
    : first(port, from), second(port, from) {
    LobbyClient* both[] = {&first, &second};
    // Short-circuits: no login is tried unless both connections stand.
    started_ = first.connected() && second.connected() && startGame(both, 2, prefix);
}

bool RunningGame::relay(char a, char b) {
    // The second bytes differ on purpose, 0B here and 0C from the second player; the expected
    // frame carries the creator's 0B and ends in status 02.
    first.send(std::string{a, '\x0B', '\x0D', '\x0E'});
    second.send(std::string{b, '\x0C', '\x0D', '\x0E'});
    // Slots 3 and 4 are empty (00, carried as FF).
    const std::string frame{a, b, '\xFF', '\xFF', '\x0B', '\x0D', '\x02'};
    return first.readPast(frame) && second.readPast(frame);
}

bool RunningGame::relays(int frames) {
    for (int i = 0; i < frames; ++i) {
        const auto sent = std::chrono::steady_clock::now();
        // The first byte runs from 10 to 4F and the second from 50 to 8F, repeating after 64
        // frames, so a late copy of the previous frame cannot pass for the current one.
        if (!relay(static_cast<char>(0x10 + i % 64), static_cast<char>(0x50 + i % 64))) {
            return false;
        }
        // Covers both sends and both reads, cut to whole milliseconds; the maximum carries over
        // from one call to the next.
        slowest_ = std::max(slowest_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now() - sent));
    }
    return true;
}

} // namespace support
