// The relay over real loopback connections: a fake server on sMaster, a stand-in game on sQRB.
#include "relayLink.h"
#include "Escape.h"
#include "GameRoom.h"
#include "Patched.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>

using gamelinktest::GameRoom;
using namespace std::string_literals;

using gamelinktest::patched;

namespace {

const std::string kCompact = "\x10\x20\x30\x40\x50\x60\x01";
const std::string kOutOfSync = "\x10\x20\x30\x40\x50\x60\x02";

// In the game with the game connected.
struct InGame : GameRoom {
    support::TcpConnection game;
    InGame() {
        game = connectGame();
        h.lobby.currentState = core::state::inGame;
    }
};

} // namespace

TEST(RelayLink, EachPacketGoesUpAndComesDownAtOnce) {
    InGame r;
    const std::string p = gamelinktest::countingPacket();
    const std::string programTitle = r.h.window.title();

    r.fromGame(r.game, p);
    EXPECT_EQ(r.srv.recvExactly(5, 200), "\x06\x0B\x0D\x0E");
    EXPECT_EQ(r.h.lobby.lastGamePacket, p);
    EXPECT_EQ(r.h.lobby.gamePacketHead, "\x0E");

    r.fromServer(kCompact);
    EXPECT_EQ(r.game.recvExactly(23, 200), patched(p, kCompact));
    EXPECT_EQ(r.h.window.title(), programTitle);

    r.fromServer(kOutOfSync);
    EXPECT_EQ(r.game.recvExactly(23, 200), patched(p, kOutOfSync));
    EXPECT_EQ(r.h.window.title(), gamelink::kOutOfSyncTitle);

    const std::string later = "\x11\x21\x31\x41\x51\x61\x01";
    r.fromServer(later);
    EXPECT_EQ(r.game.recvExactly(23, 200), patched(p, later));
    EXPECT_EQ(r.h.window.title(), gamelink::kOutOfSyncTitle);
    EXPECT_TRUE(r.h.window.boxes.empty());
}

TEST(RelayLink, AWholePacketTakesTheHeadOfTheGamesLastPacketInTheGame) {
    InGame r;
    const std::string whole = "ABCDEFGHIJKLMNOPQRSTUV";
    r.fromGame(r.game, gamelinktest::countingPacket());
    r.srv.recvExactly(4);

    r.fromServer(whole);
    std::string withHead = whole;
    withHead[13] = '\x0E';
    EXPECT_EQ(r.game.recvExactly(23, 200), withHead);

    // A short game packet leaves no head: the next whole packet passes untouched.
    r.fromGame(r.game, "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\x0B\x0C\x0D");
    EXPECT_EQ(r.srv.recvExactly(4, 200), "\x06\x0B\x0D");
    EXPECT_EQ(r.h.lobby.gamePacketHead, "");
    r.fromServer(whole);
    EXPECT_EQ(r.game.recvExactly(23, 200), whole);
}

// A frame lost on the way brings the frames after it in one read with its repair.
TEST(RelayLink, CompactPacketsInOneNotificationAreFramesOfTheirOwn) {
    InGame r;
    const std::string p = gamelinktest::countingPacket();
    r.fromGame(r.game, p);
    r.srv.recvExactly(4);
    const std::string first = "\x10\xFF\x30\x40\x50\x60\x02";
    const std::string second = "\x11\x21\x31\xFF\x51\x61\x01";

    r.fromServer(first + second);

    EXPECT_EQ(r.serverBytes, 14u) << "the two packets were not read together";
    EXPECT_EQ(r.game.recvExactly(45, 200),
              messages::unescaped(patched(p, first) + patched(p, second)));
    EXPECT_EQ(r.h.window.title(), gamelink::kOutOfSyncTitle);

    // A length that is no whole number of frames is still one message.
    const std::string odd = first + second + "x";
    r.fromServer(odd);
    EXPECT_EQ(r.game.recvExactly(16, 200), messages::unescaped(odd));
}

// A busy machine lets the game write two packets before the lobby reads: each is a frame.
TEST(RelayLink, WholeGamePacketsReadTogetherGoUpOneByOne) {
    InGame r;
    const std::string first = gamelinktest::countingPacket();
    std::string second = first;
    second[5] = '\x16';  // slot 2's byte
    second[10] = '\x1B'; // position 11
    second[13] = '\x1E'; // the head

    r.fromGame(r.game, first + second);
    EXPECT_EQ(r.srv.recvExactly(9, 200), "\x06\x0B\x0D\x0E\x16\x1B\x0D\x1E");
    EXPECT_EQ(r.h.lobby.lastGamePacket, second);
    EXPECT_EQ(r.h.lobby.gamePacketHead, "\x1E");

    // Any other length is still one packet.
    const std::string odd = first + "x";
    r.fromGame(r.game, odd);
    EXPECT_EQ(r.srv.recvExactly(5, 200), "\x06\x0B\x0D\x0E");
    EXPECT_EQ(r.h.lobby.lastGamePacket, odd);
}

TEST(RelayLink, ACompactPacketBeforeAnyGameDataIsDropped) {
    InGame r;
    const std::string programTitle = r.h.window.title();

    r.fromServer(kOutOfSync);

    EXPECT_EQ(r.game.recvExactly(1, 100), "");
    EXPECT_EQ(r.h.window.title(), programTitle);
    // The link goes on: the next message that is not compact passes whole.
    r.fromServer("\x01\x02\xFF");
    EXPECT_EQ(r.game.recvExactly(4, 200), "\x01\x02\x00"s);
}

TEST(RelayLink, GameDataInTheRoomIsNotRelayedButIsTheTemplateInTheGame) {
    GameRoom r;
    auto game = r.connectGame();
    const std::string early = "zyxwvutsrqponmlkjihgfe";

    r.fromGame(game, early);

    ASSERT_EQ(r.h.window.boxes.size(), 1u);
    EXPECT_EQ(r.h.window.boxes[0].text, gamelink::kBadTimeText);
    EXPECT_FALSE(r.h.window.boxes[0].critical);
    EXPECT_EQ(r.h.window.boxes[0].title, r.h.window.programTitle());
    EXPECT_EQ(r.srv.recvExactly(1, 100), "");
    EXPECT_EQ(r.h.lobby.lastGamePacket, early);
    EXPECT_EQ(r.h.lobby.gamePacketHead, "");

    r.h.lobby.currentState = core::state::inGame;
    r.fromServer(kCompact);
    EXPECT_EQ(game.recvExactly(23, 200), patched(early, kCompact));
}

TEST(RelayLink, WithoutTheGameADownwardPacketIsLostAndTheLinkGoesOn) {
    InGame r;
    r.fromGame(r.game, gamelinktest::countingPacket());
    r.srv.recvExactly(4);
    // The link gone without a word: a game that leaves takes the user back to the menu.
    r.h.lobby.sQRB->CloseSck();

    r.fromServer(kCompact);
    r.fromServer(kOutOfSync);

    EXPECT_EQ(r.h.window.title(), gamelink::kOutOfSyncTitle);
    EXPECT_EQ(r.h.window.endCalls, 0);
}

TEST(RelayLink, ANewGameStartsUnderTheProgramsTitle) {
    GameRoom r;
    auto game = r.connectGame();
    const std::string programTitle = r.h.window.title();
    r.h.window.setTitle(gamelink::kOutOfSyncTitle); // what the last game left

    r.fromServer("start");

    EXPECT_EQ(game.recvExactly(14), std::string("u can connect\0", 14));
    EXPECT_EQ(r.h.lobby.currentState, core::state::inGame);
    EXPECT_EQ(r.h.window.title(), programTitle);
}

// A game that stops reading: what the server sends must not pile up in the client without
// bound. Past the limit the game counts as gone, as when it closes its link.
TEST(RelayLinkFlood, AGameThatStopsReadingIsGoneOnceItsQueuePassesTheLimit) {
    InGame r;
    const int small = 4096;
    ::setsockopt(r.game.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    r.fromGame(r.game, gamelinktest::countingPacket());
    r.srv.recvExactly(4);
    const std::size_t limit = r.h.lobby.constants.maxGameQueueBytes;
    std::size_t mostQueued = 0;
    auto relaying = r.h.lobby.sMaster->onDataArrival;
    r.h.lobby.sMaster->onDataArrival = [&](std::int32_t n) {
        relaying(n);
        if (r.h.lobby.sQRB->state() == net::sckConnected) {
            mostQueued = std::max(mostQueued, r.h.lobby.sQRB->BytesQueued());
        }
    };

    // Messages of any length but 7 go down whole: 64 KiB at a time, up to four times the limit.
    const std::string chunk(64 * 1024, 'x');
    std::size_t sent = 0;
    while (sent < 4 * limit && r.h.lobby.currentState == core::state::inGame) {
        r.fromServer(chunk);
        sent += chunk.size();
    }

    EXPECT_EQ(r.h.lobby.currentState, core::state::mainMenu);
    EXPECT_GT(sent, limit);
    EXPECT_LE(mostQueued, limit + chunk.size());
    EXPECT_EQ(r.h.lobby.sQRB->state(), net::sckClosed);
    EXPECT_EQ(r.h.lobby.sQRB->BytesQueued(), 0u);
    EXPECT_EQ(r.srv.recvExactly(5), "\x08\xFE\xFF\xFF\xFF");
    EXPECT_EQ(r.h.frame.currentScreen(), 6);
    EXPECT_TRUE(r.h.window.boxes.empty());
}

TEST(RelayLinkFlood, BadTimeBoxesDoNotPileUp) {
    GameRoom r;
    auto game = r.connectGame();
    const std::string first(22, 'a');
    const std::string more[] = {std::string(22, 'b'), std::string(22, 'c')};
    int opened = 0;
    std::size_t boxesWhileOpen = 0;
    r.h.window.whileBoxOpen = [&](const support::ShownBox&) {
        if (++opened > 1) {
            return;
        }
        for (const std::string& p : more) {
            game.sendAll(p);
            EXPECT_TRUE(r.h.window.pumpUntil([&] { return r.h.lobby.lastGamePacket == p; }));
            r.h.window.processEventsOnce();
        }
        boxesWhileOpen = r.h.window.boxes.size();
    };

    r.fromGame(game, first);

    EXPECT_EQ(boxesWhileOpen, 1u);
    EXPECT_EQ(r.h.window.boxes.size(), 1u);
    EXPECT_EQ(r.h.lobby.lastGamePacket, more[1]);

    // Once the box is closed, the next packet at a bad time opens one again.
    const std::string last(22, 'd');
    r.fromGame(game, last);
    EXPECT_EQ(r.h.window.boxes.size(), 2u);
    EXPECT_EQ(r.h.lobby.lastGamePacket, last);
    EXPECT_EQ(r.srv.recvExactly(1, 100), "");
}

TEST(RelayLinkFlood, AFloodOfServerPacketsNestsAtMostOnePassDeep) {
    InGame r;
    r.fromGame(r.game, gamelinktest::countingPacket());
    r.srv.recvExactly(4);
    std::vector<std::int32_t> reads;
    auto counting = r.h.lobby.sMaster->onDataArrival;
    r.h.lobby.sMaster->onDataArrival = [&](std::int32_t n) {
        reads.push_back(n);
        counting(n);
    };
    const int messagesBefore = r.serverMessages;
    const int passesBefore = r.h.window.processCalls;

    // A packet is sent between two dispatches and at the start of every pass of pending
    // events, so each pass finds one waiting. Without a bound the passes nest one per packet;
    // the cap keeps such a fault a failure rather than a stack overflow.
    constexpr std::size_t kPackets = 2000;
    constexpr int kCap = 64;
    std::size_t sent = 0;
    auto sendNext = [&] {
        if (sent < kPackets) {
            r.srv.sendAll(kCompact);
            ++sent;
        }
    };
    r.h.window.onProcessEvents = [&] {
        if (r.depth < kCap) {
            sendNext();
        }
    };
    ASSERT_TRUE(r.h.window.pumpUntil(
        [&] {
            sendNext();
            return r.serverBytes == kPackets * kCompact.size();
        },
        30000));
    r.h.window.onProcessEvents = nullptr;

    EXPECT_EQ(r.maxDepth, 2);
    EXPECT_LE(r.h.window.processCalls - passesBefore, r.serverMessages - messagesBefore);
    // Every read reaches the game: a compact one rebuilt to 22 bytes, any other whole.
    std::size_t expected = 0;
    for (std::int32_t n : reads) {
        expected += n == 7 ? 22u : static_cast<std::size_t>(n);
    }
    EXPECT_EQ(r.game.recvExactly(expected, 5000).size(), expected);
    EXPECT_EQ(r.game.recvExactly(1, 100), "");
}
