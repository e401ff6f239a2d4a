/*
 * Bytes from a connection gather in a buffer, from which whole messages are cut; whatever is still
 * incomplete waits there for the next call. Outside a game, the first byte decides how a message
 * ends: by a fixed length or, for the text messages, by a zero byte. In a game the bytes are cut
 * unread into relay units, apart from a lone leaving notice. Both modes share the one buffer, so
 * bytes left over in one are the start of what the other reads.
 */
#include "MessageReader.h"

#include "Fields.h"
#include "MessageCatalogue.h"

#include <algorithm>
#include <cctype>

namespace server {

namespace {

constexpr std::size_t kRelayUnit = 4;

bool isJoinText(std::string_view text) {
    return text.size() == kJoinTextLength && text[0] == 'J' &&
           std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

// 03 "," name "," password / 04 "," name "," password ",": exactly these fields.
bool readCredentials(const std::string& body, bool account, ClientMessage& m) {
    // Field 0 is the code byte. The account form ends in a comma, which leaves an empty fourth
    // field that must be there; the login form has no such comma.
    const messages::Fields f = messages::splitFields(body, messages::fieldSeparator);
    if (f.size() != (account ? 4U : 3U) || (account && !f[3].empty())) {
        return false;
    }
    m.name = f[1];
    m.password = f[2];
    return true;
}

// 05 "," game "," slots ",": the game name may hold commas, so the slots are read from the end.
bool readCreateGame(const std::string& body, ClientMessage& m) {
    if (body.size() < 4 || body[1] != ',' || body.back() != ',') {
        return false;
    }
    // The search starts before the closing comma, so it finds the one in front of the slots. With
    // the name "a,b" and 3 slots the body has 8 bytes: the comma found is at 5, the slots are "3"
    // and the name is the 3 bytes from 2.
    const std::size_t slotsStart = body.rfind(',', body.size() - 2);
    if (slotsStart == std::string::npos || slotsStart < 1) {
        return false;
    }
    const auto slots = messages::parseNumber<int>(
        std::string_view(body).substr(slotsStart + 1, body.size() - slotsStart - 2));
    // A slotsStart of 1 is the comma right after the code, so there is no name field, and
    // slotsStart - 2 below would wrap around. An empty name gives 2 and passes.
    if (!slots || slotsStart < 2) {
        return false;
    }
    m.name = body.substr(2, slotsStart - 2);
    m.slots = *slots;
    return true;
}

} // namespace

std::vector<ClientMessage> MessageReader::feed(std::string_view bytes, bool inGame) {
    std::vector<ClientMessage> out;
    if (inGame) {
        // The game's leaving notice comes alone, never inside a relay unit.
        if (buffer_.empty() && bytes.size() == 1 &&
            static_cast<unsigned char>(bytes[0]) == messages::code::gameClosed) {
            out.push_back({ClientMessageKind::gameClosed, std::string(bytes), {}, {}, 0});
            return out;
        }
        buffer_.append(bytes);
        std::size_t at = 0;
        // With 3 bytes held and 6 new ones, two units go out and 1 byte stays for the next call.
        for (; buffer_.size() - at >= kRelayUnit; at += kRelayUnit) {
            out.push_back({ClientMessageKind::relayUp, buffer_.substr(at, kRelayUnit), {}, {}, 0});
        }
        buffer_.erase(0, at);
        return out;
    }
    buffer_.append(bytes);
    ClientMessage m;
    while (next(m)) {
        out.push_back(std::move(m));
        // After an invalid message nothing behind it is read, but the messages before it are still
        // returned, with the invalid one last.
        if (out.back().kind == ClientMessageKind::invalid) {
            buffer_.clear();
            break;
        }
        // take sets only kind and bytes, so without this reset name, password or slots could carry
        // over into the next message.
        m = {};
    }
    return out;
}

bool MessageReader::next(ClientMessage& m) {
    if (buffer_.empty()) {
        return false;
    }
    const auto take = [&](std::size_t n, ClientMessageKind kind) {
        m.kind = kind;
        m.bytes = buffer_.substr(0, n);
        buffer_.erase(0, n);
        return true;
    };
    // Nothing tells where the next message would begin, so the whole buffer goes into the invalid
    // one.
    const auto invalid = [&] {
        m.kind = ClientMessageKind::invalid;
        m.bytes = buffer_;
        buffer_.clear();
        return true;
    };
    const unsigned char first = static_cast<unsigned char>(buffer_[0]);
    switch (first) {
    case messages::code::hello: return buffer_.size() >= 4 && take(4, ClientMessageKind::hello);
    case messages::code::serverList: return take(1, ClientMessageKind::serverListRequest);
    case messages::code::lobby: return take(1, ClientMessageKind::lobbyRequest);
    case messages::code::gameConnected: return take(1, ClientMessageKind::gameConnected);
    case messages::code::gameClosed: return take(1, ClientMessageKind::gameClosed);
    case messages::code::startGame: return take(1, ClientMessageKind::startGameRequest);
    case messages::code::login:
    case messages::code::account:
    case messages::code::createGame: {
        const std::size_t end = buffer_.find('\0');
        if (end == std::string::npos) {
            // Text without its zero byte may wait only up to this size, which keeps the buffer
            // from growing without end.
            return buffer_.size() > kMaxTextMessage ? invalid() : false;
        }
        // The body is copied first because take erases it from the buffer. The kind set by take is
        // provisional: it becomes invalid below if the fields do not fit.
        const std::string body = buffer_.substr(0, end);
        take(end + 1, first == messages::code::login     ? ClientMessageKind::loginRequest
                      : first == messages::code::account ? ClientMessageKind::accountRequest
                                                         : ClientMessageKind::createGameRequest);
        const bool ok = first == messages::code::createGame
                            ? readCreateGame(body, m)
                            : readCredentials(body, first == messages::code::account, m);
        if (!ok) {
            m.kind = ClientMessageKind::invalid;
        }
        return true;
    }
    case messages::code::leaveLobby:
    case messages::code::leaveGame: {
        if (buffer_.size() < 4) {
            return false;
        }
        if (buffer_.compare(1, 3, "\xFF\xFF\xFF") != 0) {
            return invalid();
        }
        return take(4, first == messages::code::leaveLobby ? ClientMessageKind::leaveLobby
                                                           : ClientMessageKind::leaveGame);
    }
    case 'J':
        if (buffer_.size() < kJoinTextLength) {
            return false;
        }
        if (!isJoinText(std::string_view(buffer_).substr(0, kJoinTextLength))) {
            return invalid();
        }
        return take(kJoinTextLength, ClientMessageKind::joinGameRequest);
    default: return invalid();
    }
}

} // namespace server
