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
    const std::size_t slotsStart = body.rfind(',', body.size() - 2);
    if (slotsStart == std::string::npos || slotsStart < 1) {
        return false;
    }
    const auto slots = messages::parseNumber<int>(
        std::string_view(body).substr(slotsStart + 1, body.size() - slotsStart - 2));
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
        if (buffer_.empty() && bytes.size() == 1 && bytes[0] == '\x08') {
            out.push_back({ClientMessageKind::gameClosed, std::string(bytes), {}, {}, 0});
            return out;
        }
        buffer_.append(bytes);
        std::size_t at = 0;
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
        if (out.back().kind == ClientMessageKind::invalid) {
            buffer_.clear();
            break;
        }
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
    const auto invalid = [&] {
        m.kind = ClientMessageKind::invalid;
        m.bytes = buffer_;
        buffer_.clear();
        return true;
    };
    const unsigned char first = static_cast<unsigned char>(buffer_[0]);
    switch (first) {
    case 0x01: return buffer_.size() >= 4 && take(4, ClientMessageKind::hello);
    case 0x02: return take(1, ClientMessageKind::serverListRequest);
    case 0x06: return take(1, ClientMessageKind::lobbyRequest);
    case 0x07: return take(1, ClientMessageKind::gameConnected);
    case 0x08: return take(1, ClientMessageKind::gameClosed);
    case 0x09: return take(1, ClientMessageKind::startGameRequest);
    case 0x03:
    case 0x04:
    case 0x05: {
        const std::size_t end = buffer_.find('\0');
        if (end == std::string::npos) {
            return buffer_.size() > kMaxTextMessage ? invalid() : false;
        }
        const std::string body = buffer_.substr(0, end);
        take(end + 1, first == 0x03   ? ClientMessageKind::loginRequest
                      : first == 0x04 ? ClientMessageKind::accountRequest
                                      : ClientMessageKind::createGameRequest);
        const bool ok =
            first == 0x05 ? readCreateGame(body, m) : readCredentials(body, first == 0x04, m);
        if (!ok) {
            m.kind = ClientMessageKind::invalid;
        }
        return true;
    }
    case 0xFF:
    case 0xFE: {
        if (buffer_.size() < 4) {
            return false;
        }
        if (buffer_.compare(1, 3, "\xFF\xFF\xFF") != 0) {
            return invalid();
        }
        return take(4,
                    first == 0xFF ? ClientMessageKind::leaveLobby : ClientMessageKind::leaveGame);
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
