// The lobby, the game rooms and the running games of logged-in players, free of sockets: each
// request of a player changes the rooms and tells the players concerned.
#pragma once

#include "logic/lobby/UpdateBatch.h"
#include "logic/ops/ServerMetrics.h"
#include "logic/relay/FrameCombiner.h"
#include "logic/relay/GameRelay.h"
#include "logic/relay/InGameMessage.h"
#include "logic/relay/RunningGames.h"
#include "logic/wire/Outbox.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace server {

// Join texts carry six digits.
inline constexpr int kRoomNumbers = 1000000;

class GameRooms : public InGameTarget {
public:
    // latencyOf: a player's measured round trip in milliseconds, for the lobby list.
    // roomNumbers: rooms are numbered from 1 to one less, for join texts of six digits.
    GameRooms(Outbox& outbox, std::function<int(SessionId)> latencyOf,
              int roomNumbers = kRoomNumbers);

    void loggedIn(SessionId player, const std::string& name);
    void disconnected(SessionId player);

    void createGame(SessionId player, const std::string& gameName, int slots);
    void lobbyRequest(SessionId player);
    void leaveLobby(SessionId player);
    void join(SessionId player, const std::string& joinText);
    // The player's local game connected (ready) or went away (not ready).
    void gameLink(SessionId player, bool connected);
    void startGame(SessionId player);
    void leaveGame(SessionId player) override;
    // One relay unit, as the player sent it (00 carried as FF).
    void relayUp(SessionId player, const std::string& unit) override;

    // A running game whose frame has waited for a player past stallLimit goes on without the
    // late ones (see FrameCombiner::leaveOutLate). Called from time to time.
    void checkStalls();
    // 0: a frame waits for every player however long it takes.
    std::chrono::milliseconds stallLimit{0};
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };

    using Later = std::function<void(std::chrono::steady_clock::time_point, std::function<void()>)>;
    // Lobby lists to its watchers go at most once an interval, built once for all of them;
    // later calls back at a time. Without it every change is sent at once.
    void setLobbyUpdates(std::chrono::milliseconds interval, Later later);
    void setLobbyUpdateInterval(std::chrono::milliseconds interval) {
        lobbyBatch_.setInterval(interval);
    }

    bool inGame(SessionId player) const;
    std::size_t runningGames() const;
    // For moderators: every room with its players, and where one player is in words.
    struct RoomView {
        int id = 0;
        std::string name;
        int slots = 0;
        bool started = false;
        std::vector<std::string> players;
    };
    std::vector<RoomView> view() const;
    std::string whereIs(SessionId player) const;
    std::size_t roomCount() const { return rooms_.size(); }
    // Who is on and what is played, for the host's status page.
    struct Overview {
        struct Game {
            int id = 0;
            std::string name;
            std::vector<std::pair<SessionId, std::string>> players; // by slot
        };
        std::vector<std::string> online; // names, in about the order they logged in
        std::vector<Game> running;
        std::size_t openRooms = 0; // not started yet
    };
    Overview overview() const;
    // Where the frames of games relayed here and their relay time are counted; none: not
    // counted.
    ServerMetrics* metrics = nullptr;
    // For the log: what happened last, in words.
    std::function<void(const std::string&)> log;
    // Where started games are relayed; none: here. While it is full, no game is created.
    GameRelay* host = nullptr;

private:
    enum class Place { menu, lobby, room, game };
    struct Player {
        std::string name;
        Place place = Place::menu;
        int room = 0;
        int slot = 0;
        bool linked = false;
    };
    struct Room {
        int id = 0;
        std::uint64_t created = 0; // order of creation, for the lobby list
        std::string name;
        int slots = 0;
        SessionId creator = 0;
        std::array<SessionId, kSlots> bySlot{}; // 0: empty
        bool started = false;
        bool allReadyAnnounced = false;
    };

    Player* find(SessionId id);
    Room* roomOf(const Player& p);
    int players(const Room& r) const;
    std::string joinText(const Room& r) const;
    std::string lobbyEntry(const Room& r) const;
    std::string lobbyList() const;
    std::string roster(const Room& r) const;
    void sendLobbyList(SessionId to);
    // The lobby changed: the watchers are sent it now or with the next batch.
    void refreshLobby();
    void sendLobbyToWatchers();
    // kind: see Outbox::sendLatest; empty for a message every copy of which counts.
    void sendToRoom(const Room& r, const std::string& message, const std::string& kind = "");
    void updateRoom(Room& r);
    void removeFromRoom(SessionId id, Player& p);
    void note(const std::string& what);

    Outbox& outbox_;
    // Relayed here once started, unless a host relays them.
    RunningGames local_;
    std::function<int(SessionId)> latencyOf_;
    std::map<SessionId, Player> players_;
    std::map<int, Room> rooms_;
    std::set<SessionId> watchers_;
    int roomNumbers_;
    int nextRoom_ = 1;
    std::uint64_t createdRooms_ = 0;
    UpdateBatch lobbyBatch_;
    Later later_;
};

} // namespace server
