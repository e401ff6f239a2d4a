// The server's reader of one connection. Input: byte 0 tells whether the sender's game runs
// (bit 0) and the size of the pieces the stream is fed in (the other bits; 0 for one piece);
// the rest is the stream. Every message must have the exact shape of its kind, the messages
// and what is kept must account for every byte as long as nothing invalid came, what waits is
// never more than one message's worth, and cutting the stream differently must not change the
// messages unless one of the cuts made something invalid. After the stream nothing follows, so
// a lone game-leaving byte the reader holds is settled.

#include "FuzzCheck.h"
#include "MessageCatalogue.h"
#include "logic/wire/MessageReader.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;
using server::ClientMessage;
using K = server::ClientMessageKind;

struct Result {
    std::vector<ClientMessage> messages;
    std::size_t pending = 0;
    bool invalid = false;
};

Result feedInPieces(std::string_view stream, std::size_t piece, bool inGame) {
    server::MessageReader reader;
    Result r;
    if (piece == 0) {
        piece = std::max<std::size_t>(stream.size(), 1);
    }
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        for (ClientMessage& m : reader.feed(stream.substr(at, piece), inGame)) {
            r.invalid = r.invalid || m.kind == K::invalid;
            r.messages.push_back(std::move(m));
        }
    }
    // Nothing follows the stream: a lone 08 left after whole units is the game leaving.
    if (reader.holdsLoneGameClosed()) {
        FUZZ_CHECK(inGame && reader.pending() == 1);
        const std::vector<ClientMessage> settled = reader.settle();
        FUZZ_CHECK(settled.size() == 1 && settled[0].kind == K::gameClosed);
        r.messages.insert(r.messages.end(), settled.begin(), settled.end());
    }
    FUZZ_CHECK(reader.settle().empty());
    r.pending = reader.pending();
    return r;
}

bool noSeparatorOrEnd(const std::string& s) {
    return s.find(messages::fieldSeparator) == std::string::npos &&
           s.find(messages::kTerminator) == std::string::npos;
}

// The type byte, then the fields. Bytes between the type byte and the first "," are not
// looked at: no client sends any.
void checkCredentials(const std::string& b, char type, const std::string& tail,
                      const ClientMessage& m) {
    FUZZ_CHECK(noSeparatorOrEnd(m.name) && noSeparatorOrEnd(m.password));
    FUZZ_CHECK(b[0] == type && b.ends_with(tail));
    FUZZ_CHECK(noSeparatorOrEnd(b.substr(0, b.size() - tail.size())));
}

void checkShape(const ClientMessage& m, bool inGame) {
    const std::string& b = m.bytes;
    if (m.kind != K::invalid) {
        FUZZ_CHECK(!b.empty());
    }
    if (inGame) {
        // The player's leave follows its game's, after the last units.
        FUZZ_CHECK(m.kind == K::relayUp || m.kind == K::gameClosed || m.kind == K::leaveGame);
        FUZZ_CHECK(m.kind == K::relayUp     ? b.size() == messages::kRelayUnitLength
                   : m.kind == K::leaveGame ? b == messages::leaveBytes(messages::leaveGame)
                                            : b == messages::gameClosed());
        return;
    }
    switch (m.kind) {
    case K::hello:
        FUZZ_CHECK(b.size() == messages::kHelloLength &&
                   b == messages::versionHello(static_cast<std::uint8_t>(b[1]),
                                               static_cast<std::uint8_t>(b[2]),
                                               static_cast<std::uint8_t>(b[3])));
        break;
    case K::serverListRequest: FUZZ_CHECK(b == messages::serverListRequest()); break;
    case K::lobbyRequest: FUZZ_CHECK(b == messages::lobbyRequest()); break;
    case K::gameConnected: FUZZ_CHECK(b == messages::gameConnected()); break;
    case K::gameClosed: FUZZ_CHECK(b == messages::gameClosed()); break;
    case K::startGameRequest: FUZZ_CHECK(b == messages::startGameRequest()); break;
    case K::leaveLobby: FUZZ_CHECK(b == messages::leaveBytes(messages::leaveLobby)); break;
    case K::leaveGame: FUZZ_CHECK(b == messages::leaveBytes(messages::leaveGame)); break;
    case K::loginRequest: {
        const std::string written = messages::loginRequest(m.name, m.password);
        checkCredentials(b, written[0], written.substr(1), m);
        break;
    }
    case K::accountRequest: {
        const std::string written = messages::accountRequest(m.name, m.password);
        checkCredentials(b, written[0], written.substr(1), m);
        break;
    }
    case K::createGameRequest:
        FUZZ_CHECK(m.name.find('\0') == std::string::npos);
        FUZZ_CHECK(
            b.starts_with(messages::createGameRequest(m.name, 0).substr(0, m.name.size() + 3)));
        FUZZ_CHECK(b.ends_with(",\0"s));
        FUZZ_CHECK(b.size() > m.name.size() + 5);
        break;
    case K::joinGameRequest: FUZZ_CHECK(messages::isJoinText(b)); break;
    case K::invalid: break;
    case K::relayUp: FUZZ_CHECK(false); break; // only in a running game
    }
}

bool sameMessages(const Result& a, const Result& b) {
    if (a.messages.size() != b.messages.size() || a.pending != b.pending) {
        return false;
    }
    for (std::size_t i = 0; i < a.messages.size(); ++i) {
        const ClientMessage& x = a.messages[i];
        const ClientMessage& y = b.messages[i];
        if (x.kind != y.kind || x.bytes != y.bytes || x.name != y.name ||
            x.password != y.password || x.slots != y.slots) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool inGame = (data[0] & 1) != 0;
    const std::size_t piece = data[0] >> 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);

    const Result pieces = feedInPieces(stream, piece, inGame);
    std::size_t accounted = pieces.pending;
    for (const ClientMessage& m : pieces.messages) {
        checkShape(m, inGame);
        accounted += m.bytes.size();
    }
    if (pieces.invalid) {
        FUZZ_CHECK(accounted <= stream.size());
    } else {
        FUZZ_CHECK(accounted == stream.size());
    }
    FUZZ_CHECK(pieces.pending <= (inGame ? 3 : server::kMaxTextMessage));

    // The game's leaving notice is recognised only when it comes alone, so in a running game
    // the cut matters by design; before it, only a cut that made something invalid may.
    if (!inGame && piece != 0) {
        const Result whole = feedInPieces(stream, 0, false);
        if (!pieces.invalid) {
            FUZZ_CHECK(sameMessages(pieces, whole));
        }
    }
    return 0;
}
