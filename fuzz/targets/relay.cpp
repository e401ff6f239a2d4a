// The relay's byte transforms in both directions, checked against what they must do: the
// upward packet holds exactly the game's bytes that exist at the four positions, escaped; the
// downward packet keeps its template's length (compact packet) or the server's (any other),
// carries no escape byte except where the game's own byte 14 is written back, and changes only
// the positions it defines.
// Input: byte 0 the own slot (any value, as a corrupted context could hold), byte 1 the game
// packet's length, byte 2 how byte 14 is remembered, then the game packet, then the server's.

#include "FuzzCheck.h"
#include "MessageCatalogue.h"
#include "relayPackets.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using messages::unescapedByte;

bool inPacket(const std::string& p, std::int64_t position) {
    return position >= 1 && position <= static_cast<std::int64_t>(p.size());
}

void checkUp(const std::string& game, std::int32_t slot) {
    const std::string up = gamelink::relayUpPacket(game, slot);
    const std::int64_t positions[] = {4 + static_cast<std::int64_t>(slot), 11, 13, 14};
    std::string expected;
    for (const std::int64_t p : positions) {
        if (inPacket(game, p)) {
            const char c = game[static_cast<std::size_t>(p - 1)];
            expected += messages::escapedByte(c);
        }
    }
    FUZZ_CHECK(up == expected);
    FUZZ_CHECK(up.find('\0') == std::string::npos);

    const std::string head = gamelink::packetHead(game);
    FUZZ_CHECK(head.size() == (game.size() >= 14 ? 1U : 0U));
    FUZZ_CHECK(head.empty() || head[0] == game[13]);
}

void checkDown(const std::string& server, const std::string& last, const std::string& head) {
    const auto down = gamelink::relayDownPacket(server, last, head);
    const bool compact = server.size() == messages::kFrameLength;
    if (compact && last.size() < 13) {
        FUZZ_CHECK(!down);
        return;
    }
    FUZZ_CHECK(down.has_value());
    const std::string& g = down->packet;
    const std::string& source = compact ? last : server;
    FUZZ_CHECK(g.size() == source.size());
    const bool patched = g.size() == gamelink::kWholePacketLength && !head.empty();
    for (std::size_t i = 0; i < g.size(); ++i) {
        const std::size_t position = i + 1;
        char want = unescapedByte(source[i]);
        if (compact) {
            if (position >= 5 && position <= 8) {
                want = unescapedByte(server[position - 5]);
            } else if (position == 11) {
                want = unescapedByte(server[4]);
            } else if (position == 13) {
                want = unescapedByte(server[5]);
            }
        }
        if (patched && position == 14) {
            want = head[0];
        }
        FUZZ_CHECK(g[i] == want);
    }
    FUZZ_CHECK(down->outOfSync ==
               (compact && unescapedByte(server[6]) == messages::frameStatus::outOfSync));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const auto slot = static_cast<std::int32_t>(static_cast<std::int8_t>(data[0]));
    const std::size_t gameLength = std::min<std::size_t>(data[1], size - 3);
    const std::uint8_t headChoice = data[2];
    const char* bytes = reinterpret_cast<const char*>(data) + 3;
    const std::string game(bytes, gameLength);
    const std::string server(bytes + gameLength, size - 3 - gameLength);

    checkUp(game, slot);
    // As the relay keeps it, an arbitrary byte, or none.
    std::string head;
    switch (headChoice % 3) {
    case 0: head = gamelink::packetHead(game); break;
    case 1: head = std::string(1, static_cast<char>(headChoice)); break;
    default: break;
    }
    checkDown(server, game, head);

    const std::string escaped = messages::relayUp(server);
    FUZZ_CHECK(escaped.size() == server.size());
    FUZZ_CHECK(escaped.find('\0') == std::string::npos);
    return 0;
}
