// A client that never reads while the server has much to send it: its queue must stay bounded,
// so the server drops it, and everyone else goes on being served.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"
#include "shell/federation/ServerList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

namespace faults {
namespace {

// A master server with a long list: each one-byte request brings a reply of about 1 KiB.
server::ServerOptions longServerList() {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxQueuedBytes = 64 * 1024;
    for (int i = 0; i < 20; ++i) {
        o.servers.push_back("Server number " + std::to_string(i) + ":host" + std::to_string(i) +
                            ".lobby.example.org");
    }
    return o;
}

TEST(SlowReader, IsDroppedOnceItsQueuePassesTheLimitAndTheOthersPlayOn) {
    support::ServerThread lobby(longServerList());
    support::RunningGame game(lobby.port(), "by");
    ASSERT_TRUE(game.started());
    support::LobbyClient stalled(lobby.port(), 4096);
    ASSERT_TRUE(stalled.greet());

    // 20 MiB of replies asked for in one go, none of them read.
    bool dropped = false;
    for (int round = 0; round < 100 && !dropped; ++round) {
        dropped = ::send(stalled.connection().fd(), std::string(1000, '\x02').data(), 1000,
                         MSG_NOSIGNAL) < 0;
        ASSERT_TRUE(game.relays(1));
    }
    EXPECT_TRUE(stalled.expectClosed());
    EXPECT_TRUE(game.relays(3));
    EXPECT_LT(game.slowest(), std::chrono::milliseconds(500));
    EXPECT_TRUE(lobby.running());
}

TEST(SlowReader, WhoReadsIsNotDroppedForTheSameReplies) {
    support::ServerThread lobby(longServerList());
    support::LobbyClient reader(lobby.port());
    ASSERT_TRUE(reader.greet());
    const std::string list = server::serverListMessage(longServerList());
    // Many more replies than the limit holds, each taken as it comes.
    for (int i = 0; i < 200; ++i) {
        reader.send(messages::serverListRequest());
        ASSERT_TRUE(reader.readPast(list)) << "reply " << i;
    }
}

TEST(SlowReader, InTheLobbyGetsTheCurrentListAndNotABacklogOfOldOnes) {
    server::ServerOptions options = support::ServerThread::faultOptions();
    options.maxQueuedBytes = 16 * 1024;
    support::ServerThread lobby(options);
    support::LobbyClient watcher(lobby.port(), 4096);
    ASSERT_TRUE(watcher.logIn("watcher"));
    ASSERT_TRUE(watcher.enterLobby());
    support::LobbyClient busy(lobby.port());
    ASSERT_TRUE(busy.logIn("busy"));

    // Each game opened and left lists the lobby twice to the watcher, who reads none of it:
    // far more lists than its socket and the limit hold.
    const std::string leave("\xFE\xFF\xFF\xFF", 4);
    for (int i = 0; i < 6000; ++i) {
        // In one write, or the second small one waits for the first's delayed ACK.
        busy.send(messages::createGameRequest("game" + std::to_string(i), 2) + leave);
        ASSERT_TRUE(busy.readPast("ok")) << i;
    }
    ASSERT_TRUE(busy.createGame("last", 2));

    // What the watcher reads ends with the list as it stands.
    const std::string current = std::string(messages::reply::lobbyListPrefix) + "last.busy.";
    std::string seen;
    for (int i = 0; i < 100 && seen.find(current) == std::string::npos; ++i) {
        ASSERT_TRUE(watcher.readPast(std::string(messages::reply::lobbyListPrefix))) << i;
        seen = std::string(messages::reply::lobbyListPrefix) + watcher.takeArrived();
    }
    EXPECT_NE(seen.find(current), std::string::npos);
    EXPECT_TRUE(lobby.running());
}

} // namespace
} // namespace faults
