// The server's lobby, rooms and running games for four logged-in players, without sockets.
// Byte 0 chooses the phase the players are first brought into (menu, lobby, a room, a room
// where everyone is ready, a running game, two rooms); then each record is a player byte
// (which player, and whether the player drops and comes back as a new connection), a length,
// and that many bytes, which go through the player's own reader and on to the rooms as the
// server hands on a logged-in player's messages. Everything the rooms send is checked: to a
// player who is there, and in one of the shapes the client reads.

#include "FuzzCheck.h"
#include "MessageCatalogue.h"
#include "logic/lobby/GameRooms.h"
#include "logic/lobby/HandToRooms.h"
#include "logic/wire/MessageReader.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace {

using server::ClientMessageKind;
using server::SessionId;

constexpr std::array<const char*, 4> kNames = {"ann", "bob", "cyd", "dee"};

bool isRelayFrame(const std::string& m) {
    return m.size() == messages::kFrameLength && m.find('\0') == std::string::npos;
}

// ok, then "state:name:ready" per slot, each followed by ",".
bool isRoster(const std::string& m) {
    if (!m.starts_with("ok,") || m.starts_with(messages::reply::lobbyListPrefix) ||
        !m.ends_with(",")) {
        return false;
    }
    const std::string body = m.substr(3, m.size() - 4);
    std::size_t slots = 0;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(body.find(',', start), body.size());
        const std::string slot = body.substr(start, end - start);
        if (std::count(slot.begin(), slot.end(), ':') != 2) {
            return false;
        }
        ++slots;
        if (end == body.size()) {
            break;
        }
        start = end + 1;
    }
    return slots >= 1 && slots <= server::kSlots;
}

// "ok,1," then entries of six "."-fields each ending with "|"; nothing the client cuts at.
bool isLobbyList(const std::string& m) {
    if (!m.starts_with(messages::reply::lobbyListPrefix)) {
        return false;
    }
    const std::string entries = m.substr(messages::reply::lobbyListPrefix.size());
    if (entries.find(',') != std::string::npos || (!entries.empty() && !entries.ends_with("|"))) {
        return false;
    }
    std::size_t start = 0;
    while (start < entries.size()) {
        const std::size_t end = entries.find('|', start);
        const std::string entry = entries.substr(start, end - start);
        if (std::count(entry.begin(), entry.end(), '.') != 5) {
            return false;
        }
        start = end + 1;
    }
    return true;
}

struct Server : server::Outbox {
    server::GameRooms rooms{*this, [](SessionId id) { return static_cast<int>(id % 97); }};
    std::array<SessionId, 4> ids{};
    std::array<server::MessageReader, 4> readers{};
    std::map<SessionId, std::string> loggedIn;
    SessionId nextId = 1;

    void send(SessionId to, const std::string& m) override {
        FUZZ_CHECK(loggedIn.count(to) == 1);
        FUZZ_CHECK(!m.empty());
        const bool word = m == messages::reply::ok || m == messages::reply::fail ||
                          m == messages::reply::allReady || m == messages::reply::notReady ||
                          m == messages::reply::start;
        const bool frame = isRelayFrame(m) && rooms.inGame(to);
        const bool roster = isRoster(m);
        FUZZ_CHECK(word || frame || roster || isLobbyList(m));
        if (roster && m != messages::closedRoomRoster()) {
            // A player's roster lists the player.
            FUZZ_CHECK(m.find(":" + loggedIn[to] + ":") != std::string::npos);
        }
    }

    void login(std::size_t i) {
        ids[i] = nextId++;
        readers[i] = {};
        loggedIn[ids[i]] = kNames[i];
        rooms.loggedIn(ids[i], kNames[i]);
    }

    void drop(std::size_t i) {
        rooms.disconnected(ids[i]);
        loggedIn.erase(ids[i]);
    }

    // As the server hands on the messages of a logged-in player.
    void handle(std::size_t i, const server::ClientMessage& m) {
        if (m.kind == ClientMessageKind::invalid) {
            // The connection is dropped; a new one logs in again.
            drop(i);
            login(i);
            return;
        }
        server::handToRooms(rooms, ids[i], m);
    }

    void feed(std::size_t i, const std::string& bytes) {
        const auto messages = readers[i].feed(bytes, rooms.inGame(ids[i]));
        for (const server::ClientMessage& m : messages) {
            handle(i, m);
            if (m.kind == ClientMessageKind::invalid) {
                break;
            }
        }
    }

    void bringInto(unsigned phase) {
        for (std::size_t i = 0; i < 4; ++i) {
            login(i);
        }
        if (phase == 0) {
            return;
        }
        for (std::size_t i = 0; i < 4; ++i) {
            rooms.lobbyRequest(ids[i]);
        }
        if (phase == 1) {
            return;
        }
        if (phase == 5) {
            // Two rooms of two.
            rooms.createGame(ids[0], "first", 2);
            rooms.createGame(ids[2], "second.game|x", 2);
            rooms.join(ids[1], messages::joinText(1));
            rooms.join(ids[3], messages::joinText(2));
            return;
        }
        rooms.createGame(ids[0], "game,one", 4);
        rooms.join(ids[1], messages::joinText(1));
        rooms.join(ids[2], messages::joinText(1));
        if (phase == 2) {
            return;
        }
        for (std::size_t i = 0; i < 3; ++i) {
            rooms.gameLink(ids[i], true);
        }
        if (phase == 3) {
            return;
        }
        rooms.startGame(ids[0]);
        FUZZ_CHECK(rooms.inGame(ids[0]) && rooms.inGame(ids[2]) && !rooms.inGame(ids[3]));
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    Server s;
    s.bringInto(data[0] % 6);
    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::uint8_t who = data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const std::string bytes(reinterpret_cast<const char*>(data) + at + 2, length);
        at += 2 + length;
        const std::size_t i = who & 3;
        if ((who & 0xF0) == 0xF0) {
            s.drop(i);
            s.login(i);
        }
        s.feed(i, bytes);
        FUZZ_CHECK(s.rooms.roomCount() <= 4);
    }
    for (std::size_t i = 0; i < 4; ++i) {
        s.drop(i);
    }
    FUZZ_CHECK(s.rooms.roomCount() == 0);
    return 0;
}
