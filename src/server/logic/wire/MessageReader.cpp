/*
 * Cuts a client's byte stream into messages, holding an incomplete tail until later bytes finish
 * it. feed appends each read and follows one of two paths: in a game the bytes are split into
 * fixed-length relay units, with the leaving notice picked out, and outside one next takes
 * messages off the front, told apart by their first byte. Both paths share one buffer, and settle
 * relies on the mode the last feed recorded.
 */
#include "logic/wire/MessageReader.h"

#include "MessageCatalogue.h"
#include "logic/accounts/Wipe.h"

#include <utility>

namespace server {

namespace {

using messages::kJoinTextLength;
using messages::kRelayUnitLength;

// What the catalogue read, into the message; false when it read nothing. The password is
// copied once and the catalogue's copy overwritten.
bool into(std::optional<messages::Credentials>&& read, ClientMessage& m) {
    if (read) {
        m.name = read->name;
        m.password.assign(read->password);
        wipe(read->password);
    }
    return read.has_value();
}

bool into(const std::optional<messages::GameRequest>& read, ClientMessage& m) {
    if (read) {
        m.name = read->name;
        m.slots = read->slotCount;
    }
    return read.has_value();
}

} // namespace

// In a game this byte may equally be the start of a relay unit: nine bytes ending in 08 give two
// units and leave it over, undecided.
bool MessageReader::holdsLoneGameClosed() const {
    return inGame_ && buffer_.size() == 1 &&
           static_cast<unsigned char>(buffer_.view()[0]) == messages::code::gameClosed;
}

// Decides that the leftover byte was the notice after all. The buffer is emptied, so bytes fed
// later begin a fresh unit.
std::vector<ClientMessage> MessageReader::settle() {
    if (!holdsLoneGameClosed()) {
        return {};
    }
    std::vector<ClientMessage> out{
        {ClientMessageKind::gameClosed, std::string(buffer_.view()), {}, {}, 0}};
    buffer_.clear();
    return out;
}

std::vector<ClientMessage> MessageReader::feed(std::string_view bytes, bool inGame) {
    std::vector<ClientMessage> out;
    inGame_ = inGame;
    // With nothing held, a single byte stands at a unit boundary and can be the notice; after a
    // partial unit the same byte is that unit's data.
    if (inGame) {
        // The game's leaving notice comes alone, never inside a relay unit.
        if (buffer_.empty() && bytes.size() == 1 &&
            static_cast<unsigned char>(bytes[0]) == messages::code::gameClosed) {
            out.push_back({ClientMessageKind::gameClosed, std::string(bytes), {}, {}, 0});
            return out;
        }
        buffer_.append(bytes);
        // A game that leaves is followed by the player leaving the game; the two may come in
        // one read, after the last units.
        std::string leaving(1, static_cast<char>(messages::code::gameClosed));
        leaving += messages::leaveBytes(messages::leaveGame);
        // The notice and the leave take five bytes and must begin on a unit boundary. Of 13 bytes,
        // 8 remain, two whole units, so the ending counts; of 12, 7 remain and all is read as
        // units.
        const bool left = buffer_.size() >= leaving.size() &&
                          (buffer_.size() - leaving.size()) % kRelayUnitLength == 0 &&
                          buffer_.view().ends_with(leaving);
        const std::size_t units = left ? buffer_.size() - leaving.size() : buffer_.size();
        std::size_t at = 0;
        // Ten bytes give two units, and the last two stay buffered for the next read.
        for (; units - at >= kRelayUnitLength; at += kRelayUnitLength) {
            out.push_back({ClientMessageKind::relayUp,
                           std::string(buffer_.view().substr(at, kRelayUnitLength)),
                           {},
                           {},
                           0});
        }
        if (left) {
            out.push_back({ClientMessageKind::gameClosed, leaving.substr(0, 1), {}, {}, 0});
            out.push_back({ClientMessageKind::leaveGame, leaving.substr(1), {}, {}, 0});
            at = buffer_.size();
        }
        buffer_.eraseFront(at);
        return out;
    }
    buffer_.append(bytes);
    ClientMessage m;
    while (next(m)) {
        out.push_back(std::move(m));
        // A request whose text failed to parse removes only its own bytes, so whatever followed it
        // is dropped here.
        if (out.back().kind == ClientMessageKind::invalid) {
            buffer_.clear();
            break;
        }
        // ClientMessage declares a destructor and so has no implicit move: the push above copied
        // m. Without this reset an old name, password or slot count would carry into the next
        // message.
        m = {};
    }
    return out;
}

// Takes one message off the front. False means more bytes are needed and leaves the buffer as it
// was; bytes that fit no message still return true, as invalid.
bool MessageReader::next(ClientMessage& m) {
    if (buffer_.empty()) {
        return false;
    }
    const auto take = [&](std::size_t n, ClientMessageKind kind) {
        m.kind = kind;
        m.bytes = buffer_.view().substr(0, n);
        buffer_.eraseFront(n);
        return true;
    };
    const auto invalid = [&] {
        m.kind = ClientMessageKind::invalid;
        m.bytes = buffer_.view();
        buffer_.clear();
        return true;
    };
    // A view into the buffer, not to be used once take or invalid has changed it; first is a copy
    // and stays usable.
    const std::string_view held = buffer_.view();
    const unsigned char first = static_cast<unsigned char>(held[0]);
    switch (first) {
    case messages::code::hello:
        return held.size() >= messages::kHelloLength &&
               take(messages::kHelloLength, ClientMessageKind::hello);
    case messages::code::serverList: return take(1, ClientMessageKind::serverListRequest);
    case messages::code::lobby: return take(1, ClientMessageKind::lobbyRequest);
    case messages::code::gameConnected: return take(1, ClientMessageKind::gameConnected);
    case messages::code::gameClosed: return take(1, ClientMessageKind::gameClosed);
    case messages::code::startGame: return take(1, ClientMessageKind::startGameRequest);
    case messages::code::login:
    case messages::code::account:
    case messages::code::createGame: {
        const std::size_t end = held.find('\0');
        // Without a limit, a client that never sends the closing zero could make the buffer grow
        // for ever.
        if (end == std::string_view::npos) {
            return buffer_.size() > kMaxTextMessage ? invalid() : false;
        }
        // Read in place, before the bytes are taken: no copy of a password is left behind.
        const std::string_view body = held.substr(0, end);
        const bool ok = first == messages::code::createGame
                            ? into(messages::readCreateGame(body), m)
                        : first == messages::code::account ? into(messages::readAccount(body), m)
                                                           : into(messages::readLogin(body), m);
        // The closing zero goes too: a body of 9 bytes removes 10.
        take(end + 1, first == messages::code::login     ? ClientMessageKind::loginRequest
                      : first == messages::code::account ? ClientMessageKind::accountRequest
                                                         : ClientMessageKind::createGameRequest);
        // Set after take, which has just written the request's kind.
        if (!ok) {
            m.kind = ClientMessageKind::invalid;
        }
        return true;
    }
    case messages::code::leaveLobby:
    case messages::code::leaveGame: {
        const std::int32_t leave =
            first == messages::code::leaveLobby ? messages::leaveLobby : messages::leaveGame;
        if (buffer_.size() < messages::kLeaveLength) {
            return false;
        }
        // Only the first byte has been matched so far: FE FF FF 00 is refused.
        if (held.substr(0, messages::kLeaveLength) != messages::leaveBytes(leave)) {
            return invalid();
        }
        return take(messages::kLeaveLength, first == messages::code::leaveLobby
                                                ? ClientMessageKind::leaveLobby
                                                : ClientMessageKind::leaveGame);
    }
    case messages::kJoinTextMark:
        if (buffer_.size() < kJoinTextLength) {
            return false;
        }
        if (!messages::isJoinText(held.substr(0, kJoinTextLength))) {
            return invalid();
        }
        return take(kJoinTextLength, ClientMessageKind::joinGameRequest);
    // An unknown first byte gives no length, so there is no telling where a next message would
    // start.
    default: return invalid();
    }
}

} // namespace server
