/*
 * Tracks where each logged-in player is (menu, lobby, room or game) and which rooms they fill, and
 * sends what each change calls for through the outbox. loggedIn makes a player known; requests
 * from an unknown id or the wrong place are ignored or refused. createGame and join fill a room,
 * gameLink reports links, startGame hands the room to host or else to local_, and removeFromRoom
 * serves both leaving and disconnection. A player's place and slot, the room's bySlot and
 * watchers_ describe the same facts, so a move has to change them together.
 */
#include "logic/lobby/GameRooms.h"

#include "MessageCatalogue.h"
#include "logic/ops/LogText.h"

#include <algorithm>
#include <memory>

namespace server {

namespace {

using messages::kMaxGameName;
using messages::kMinSlots;
const std::string kLobbyListKind = "lobby list";

// Kinds of at most 15 characters stay inside the queue's entry.
std::string rosterKind(int room) {
    return "roster " + std::to_string(room);
}

std::string readinessKind(int room) {
    return "ready " + std::to_string(room);
}

} // namespace

// At least 2 room numbers are kept, because createGame divides by roomNumbers_ - 1.
GameRooms::GameRooms(Outbox& outbox, std::function<int(SessionId)> latencyOf, int roomNumbers)
    : outbox_(outbox), local_(outbox), latencyOf_(std::move(latencyOf)),
      roomNumbers_(std::clamp(roomNumbers, 2, kRoomNumbers)) {
    // These lambdas capture this, so they hold only while the object stays where it is. They go
    // through note, so a log set later is used as well.
    local_.now = [this] { return now(); };
    local_.log = [this](const std::string& line) { note(line); };
}

void GameRooms::note(const std::string& what) {
    if (log) {
        log(what);
    }
}

GameRooms::Player* GameRooms::find(SessionId id) {
    const auto it = players_.find(id);
    return it == players_.end() ? nullptr : &it->second;
}

GameRooms::Room* GameRooms::roomOf(const Player& p) {
    // p.room keeps its old number after the player has left, and that number may since belong to
    // another room; only the place tells whether it still counts.
    const auto it = rooms_.find(p.room);
    return (p.place == Place::room || p.place == Place::game) && it != rooms_.end() ? &it->second
                                                                                    : nullptr;
}

int GameRooms::players(const Room& r) const {
    return static_cast<int>(
        std::count_if(r.bySlot.begin(), r.bySlot.end(), [](SessionId s) { return s != 0; }));
}

std::string GameRooms::joinText(const Room& r) const {
    return messages::joinText(r.id % kRoomNumbers);
}

std::string GameRooms::lobbyEntry(const Room& r) const {
    // A creator missing from players_ gives an empty name, and an unset latencyOf_ a latency of 0.
    const auto creator = players_.find(r.creator);
    const std::string creatorName = creator == players_.end() ? "" : creator->second.name;
    const int latency = latencyOf_ ? latencyOf_(r.creator) : 0;
    return messages::lobbyEntry({r.name, creatorName, players(r), r.slots, latency, joinText(r)});
}

std::string GameRooms::lobbyList() const {
    // Always a list, empty or not: a reply of no games would send the client to game creation.
    // It is cut to one message: games with a free slot first, then full ones, each in the order
    // they were created, so that a game waiting longest for players is listed first.
    std::vector<const Room*> open;
    for (const auto& [id, r] : rooms_) {
        if (!r.started) {
            open.push_back(&r);
        }
    }
    // Order of creation comes from created and not from the id, since room numbers wrap around and
    // are used again.
    std::sort(open.begin(), open.end(), [this](const Room* a, const Room* b) {
        const bool aFree = players(*a) < a->slots;
        const bool bFree = players(*b) < b->slots;
        return aFree != bFree ? aFree : a->created < b->created;
    });
    std::vector<std::string> entries;
    std::size_t bytes = messages::reply::lobbyListPrefix.size();
    for (const Room* r : open) {
        entries.push_back(lobbyEntry(*r));
        bytes += entries.back().size() + 1;
        if (bytes > messages::kMaxServerMessage) {
            break; // no need to write entries that cannot be sent
        }
    }
    return messages::lobbyList(entries, messages::kMaxServerMessage);
}

std::string GameRooms::roster(const Room& r) const {
    std::vector<messages::RosterSlot> slots;
    // Slots after the last taken one are left out, while gaps before it go as empty entries, so
    // that players keep their positions: slots 1 and 3 taken give three entries, the second empty.
    int last = 0;
    for (int s = 1; s <= kSlots; ++s) {
        if (r.bySlot[static_cast<std::size_t>(s - 1)] != 0) {
            last = s;
        }
    }
    for (int s = 1; s <= last; ++s) {
        const SessionId id = r.bySlot[static_cast<std::size_t>(s - 1)];
        const auto p = players_.find(id);
        if (id == 0 || p == players_.end()) {
            slots.push_back({});
        } else {
            slots.push_back({true, p->second.name, p->second.linked});
        }
    }
    return messages::roster(slots);
}

void GameRooms::sendLobbyList(SessionId to) {
    outbox_.sendLatest(to, lobbyList(), kLobbyListKind);
}

void GameRooms::setLobbyUpdates(std::chrono::milliseconds interval, Later later) {
    lobbyBatch_ = UpdateBatch(interval);
    later_ = std::move(later);
}

void GameRooms::refreshLobby() {
    const auto at = lobbyBatch_.changed(now());
    if (!at) {
        return; // the batch already planned takes this change too
    }
    // Without a timer, or when the time has come, the list goes out at once. Otherwise it is built
    // when the timer fires, and so shows the rooms as they are then.
    if (!later_ || *at <= now()) {
        sendLobbyToWatchers();
        return;
    }
    // The callback captures this, so the object must outlive whatever later_ has planned.
    later_(*at, [this] { sendLobbyToWatchers(); });
}

void GameRooms::sendLobbyToWatchers() {
    // Told before the check for watchers, so that a round with nobody to send to closes the batch
    // too.
    lobbyBatch_.sent(now());
    if (watchers_.empty()) {
        return;
    }
    // The list is the same for every watcher, so it is sorted and written once and then shared.
    const auto list = std::make_shared<const std::string>(lobbyList());
    for (const SessionId w : watchers_) {
        outbox_.sendShared(w, list, kLobbyListKind);
    }
}

void GameRooms::sendToRoom(const Room& r, const std::string& message, const std::string& kind) {
    // A 0 in bySlot is an empty slot. The roster comes with a kind, as only its newest state
    // matters; the game start comes without one and is sent as a message of its own.
    for (const SessionId id : r.bySlot) {
        if (id == 0) {
            continue;
        }
        if (kind.empty()) {
            outbox_.send(id, message);
        } else {
            outbox_.sendLatest(id, message, kind);
        }
    }
}

// The roster to everyone in the room, then a change of readiness to the creator if there is
// one: only the creator may start, so only the creator is offered the start.
void GameRooms::updateRoom(Room& r) {
    sendToRoom(r, roster(r), rosterKind(r.id));
    // Ready takes at least kMinSlots players, each with linked set. A newcomer joins with linked
    // false, so joining takes readiness away until the link is reported.
    bool allReady = players(r) >= kMinSlots;
    for (const SessionId id : r.bySlot) {
        if (id != 0) {
            const Player* p = find(id);
            allReady = allReady && p != nullptr && p->linked;
        }
    }
    // startGame goes by allReadyAnnounced, so the creator can start only in the state last
    // announced.
    if (allReady != r.allReadyAnnounced) {
        r.allReadyAnnounced = allReady;
        // Only the newest state matters to the creator, as with the roster.
        outbox_.sendLatest(r.creator, allReady ? messages::allReady() : messages::notReady(),
                           readinessKind(r.id));
    }
}

void GameRooms::loggedIn(SessionId player, const std::string& name) {
    players_[player] = Player{name};
}

void GameRooms::createGame(SessionId id, const std::string& gameName, int slots) {
    Player* p = find(id);
    if (p == nullptr) {
        return;
    }
    const bool free = p->place == Place::menu || p->place == Place::lobby;
    // Rooms use the numbers 1 to roomNumbers_ - 1. Refusing when all are taken is also what lets
    // the search for a free number below come to an end.
    const bool numberFree = rooms_.size() < static_cast<std::size_t>(roomNumbers_ - 1);
    // The host is given a room only when it starts, so the rooms still open are passed to it as
    // places already promised.
    const bool hostFree = host == nullptr || !host->full(rooms_.size() - runningGames());
    if (!free || !numberFree || !hostFree || gameName.empty() || gameName.size() > kMaxGameName ||
        slots < kMinSlots || slots > kSlots) {
        outbox_.send(id, messages::failReply());
        return;
    }
    Room r;
    // After the wrap, a number still in use belongs to its room.
    while (rooms_.count(nextRoom_) != 0) {
        // Steps through the numbers and round again: with roomNumbers_ at 4 it goes 1, 2, 3, 1.
        nextRoom_ = nextRoom_ % (roomNumbers_ - 1) + 1;
    }
    r.id = nextRoom_;
    r.created = ++createdRooms_;
    nextRoom_ = nextRoom_ % (roomNumbers_ - 1) + 1;
    r.name = gameName;
    r.slots = slots;
    r.creator = id;
    r.bySlot[0] = id;
    // Entering a room re-arms the client's listener, which drops any game it had.
    p->linked = false;
    p->place = Place::room;
    p->room = r.id;
    p->slot = 1;
    // A player in a room gets no more lobby lists; leaving the room does not bring them back, only
    // a new lobbyRequest does.
    watchers_.erase(id);
    note("game " + std::to_string(r.id) + " \"" + logText(gameName) + "\" created by " + p->name);
    rooms_.emplace(r.id, std::move(r));
    outbox_.send(id, messages::okReply());
    refreshLobby();
}

void GameRooms::lobbyRequest(SessionId id) {
    Player* p = find(id);
    if (p == nullptr || (p->place != Place::menu && p->place != Place::lobby)) {
        return;
    }
    p->place = Place::lobby;
    // Asking again from the lobby changes no state and just sends the list once more.
    watchers_.insert(id);
    sendLobbyList(id);
}

void GameRooms::leaveLobby(SessionId id) {
    Player* p = find(id);
    if (p != nullptr && p->place == Place::lobby) {
        p->place = Place::menu;
        watchers_.erase(id);
    }
}

void GameRooms::join(SessionId id, const std::string& text) {
    Player* p = find(id);
    if (p == nullptr || p->place != Place::lobby) {
        return;
    }
    Room* r = nullptr;
    // The client names a room by the text its lobby entry carried, so the open rooms are searched
    // for the same text.
    for (auto& [roomId, room] : rooms_) {
        if (!room.started && joinText(room) == text) {
            r = &room;
        }
    }
    // A full or unknown room: the list again, so that the player picks another.
    if (r == nullptr || players(*r) >= r->slots) {
        sendLobbyList(id);
        return;
    }
    // Fewer than slots places are taken, and slots is at most kSlots, so the search ends inside
    // the array. The lowest gap is filled first: with 1 and 3 taken, the newcomer gets 2.
    int slot = 1;
    while (r->bySlot[static_cast<std::size_t>(slot - 1)] != 0) {
        ++slot;
    }
    r->bySlot[static_cast<std::size_t>(slot - 1)] = id;
    // As in createGame, a link from an earlier game does not count: gameLink has to report it
    // anew.
    p->linked = false;
    p->place = Place::room;
    p->room = r->id;
    p->slot = slot;
    watchers_.erase(id);
    note(p->name + " joined game " + std::to_string(r->id) + " in slot " + std::to_string(slot));
    updateRoom(*r);
    refreshLobby();
}

void GameRooms::gameLink(SessionId id, bool connected) {
    Player* p = find(id);
    if (p == nullptr) {
        return;
    }
    if (p->place == Place::game && !connected) {
        // The game went away in the middle: the player leaves the game, the others go on.
        leaveGame(id);
        return;
    }
    // A repeated report changes nothing, so no roster goes out for it.
    if (p->linked == connected) {
        return;
    }
    p->linked = connected;
    // Outside an open room only the flag changes; entering a room clears it again.
    if (Room* r = roomOf(*p); r != nullptr && !r->started) {
        updateRoom(*r);
    }
}

void GameRooms::startGame(SessionId id) {
    Player* p = find(id);
    Room* r = p == nullptr ? nullptr : roomOf(*p);
    // Only the creator starts, and only while everyone is ready.
    if (r == nullptr || r->started || r->creator != id || !r->allReadyAnnounced) {
        // Game 0 in the log means that the player was unknown or in no room.
        note("start refused in game " + std::to_string(r == nullptr ? 0 : r->id));
        return;
    }
    // From here on the room is out of the lobby list and cannot be joined.
    r->started = true;
    for (const SessionId player : r->bySlot) {
        if (player != 0) {
            // The result of find is used unchecked: disconnected empties the slot before it erases
            // the player, so an id in bySlot still has its entry.
            find(player)->place = Place::game;
        }
    }
    if (host == nullptr) {
        // The figures are made once, at the first local start with metrics set, and serve the
        // later games too.
        if (metrics != nullptr && !local_.figures) {
            local_.figures = RelayFigures::of(*metrics);
        }
        // The local relay knows the game before the start message is sent, so units that players
        // send in reply find it there.
        local_.start(r->id, r->bySlot, 1);
    }
    note("game " + std::to_string(r->id) + " started with " + std::to_string(players(*r)) +
         " players");
    sendToRoom(*r, messages::gameStart());
    if (host != nullptr) {
        host->host(r->id, r->bySlot, 1);
    }
    refreshLobby();
}

void GameRooms::relayUp(SessionId id, const std::string& unit) {
    Player* p = find(id);
    Room* r = p == nullptr ? nullptr : roomOf(*p);
    // Units are dropped unless the player's game is running here; with a host set, local_ was
    // never given the game.
    if (r != nullptr && p->place == Place::game && host == nullptr) {
        local_.relayUp(r->id, id, unit);
    }
}

void GameRooms::checkStalls() {
    local_.checkStalls(stallLimit);
}

void GameRooms::removeFromRoom(SessionId id, Player& p) {
    // The room has to be looked up before the place changes, because roomOf finds nothing for a
    // player in the menu.
    Room* r = roomOf(p);
    p.place = Place::menu;
    p.slot = 0;
    if (r == nullptr) {
        return;
    }
    // The slot is searched for in bySlot, since p.slot has just been cleared. An id that is not
    // found gives a number past the last slot, which the check below passes over.
    const int slot =
        static_cast<int>(std::find(r->bySlot.begin(), r->bySlot.end(), id) - r->bySlot.begin()) + 1;
    if (slot <= kSlots) {
        r->bySlot[static_cast<std::size_t>(slot - 1)] = 0;
    }
    if (r->started) {
        // The others go on; the last one out ends the game.
        local_.leave(r->id, id);
        note(p.name + " left running game " + std::to_string(r->id));
        if (players(*r) == 0) {
            note("game " + std::to_string(r->id) + " ended");
            local_.end(r->id);
            // r points into rooms_, so the log line and local_.end come before the erase and
            // nothing may use r after it.
            rooms_.erase(r->id);
        }
        // No lobby refresh is needed, as started rooms are not in the list.
        return;
    }
    if (id == r->creator) {
        // Without its creator the room closes; the others are told in a roster of its own.
        const std::string closed = messages::closedRoomRoster();
        // The creator's slot is already 0, so only the others are told. They go back to the menu,
        // not the lobby.
        for (const SessionId other : r->bySlot) {
            if (Player* o = find(other); o != nullptr) {
                o->place = Place::menu;
                o->slot = 0;
                outbox_.send(other, closed);
            }
        }
        note("game " + std::to_string(r->id) + " closed by its creator");
        rooms_.erase(r->id);
        refreshLobby();
        return;
    }
    note(p.name + " left game " + std::to_string(r->id));
    // The emptied slot can change readiness either way: too few players may remain, or the one who
    // left was the only one without a link.
    updateRoom(*r);
    refreshLobby();
}

void GameRooms::leaveGame(SessionId id) {
    Player* p = find(id);
    if (p != nullptr && (p->place == Place::room || p->place == Place::game)) {
        removeFromRoom(id, *p);
    }
}

void GameRooms::disconnected(SessionId id) {
    Player* p = find(id);
    if (p == nullptr) {
        return;
    }
    watchers_.erase(id);
    // The room is left before the player is erased: p refers to the entry in players_, and its
    // name is still needed for the log.
    if (p->place == Place::room || p->place == Place::game) {
        removeFromRoom(id, *p);
    }
    players_.erase(id);
}

bool GameRooms::inGame(SessionId id) const {
    const auto it = players_.find(id);
    return it != players_.end() && it->second.place == Place::game;
}

std::size_t GameRooms::runningGames() const {
    return static_cast<std::size_t>(std::count_if(rooms_.begin(), rooms_.end(),
                                                  [](const auto& r) { return r.second.started; }));
}

std::vector<GameRooms::RoomView> GameRooms::view() const {
    std::vector<RoomView> out;
    for (const auto& [id, r] : rooms_) {
        RoomView v{id, r.name, r.slots, r.started, {}};
        for (const SessionId s : r.bySlot) {
            const auto p = players_.find(s);
            // Empty slots are skipped, so a position in this list is not a slot number.
            if (s != 0 && p != players_.end()) {
                v.players.push_back(p->second.name);
            }
        }
        out.push_back(std::move(v));
    }
    return out;
}

std::string GameRooms::whereIs(SessionId player) const {
    const auto it = players_.find(player);
    if (it == players_.end()) {
        return "";
    }
    const Player& p = it->second;
    switch (p.place) {
    case Place::menu: return "menu";
    case Place::lobby: return "lobby";
    case Place::room: return "room " + std::to_string(p.room);
    case Place::game: return "game " + std::to_string(p.room);
    }
    // Reached only by a place without a case above; it then reads the same as an unknown player.
    return "";
}

GameRooms::Overview GameRooms::overview() const {
    Overview o;
    // Session ids grow with each connection: this is about the order of logging in.
    for (const auto& [id, p] : players_) {
        o.online.push_back(p.name);
    }
    for (const auto& [id, r] : rooms_) {
        // Open rooms are only counted; running games are listed, each player with the session id
        // beside the name.
        if (!r.started) {
            ++o.openRooms;
            continue;
        }
        Overview::Game g{id, r.name, {}};
        for (const SessionId s : r.bySlot) {
            const auto p = players_.find(s);
            if (s != 0 && p != players_.end()) {
                g.players.emplace_back(s, p->second.name);
            }
        }
        o.running.push_back(std::move(g));
    }
    return o;
}

} // namespace server
