// Running games on relay threads: many games at once across several threads, each relayed byte
// for byte; players who leave a game back in the lobby, able to play again; a player dropping
// in the middle; and new games refused while every relay thread holds all it may. Then what a
// player in a running game sends, the same whether the main loop relays or a relay thread.
#include "LobbyClient.h"
#include "RunningGame.h"
#include "ServerFixture.h"

#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include "MessageCatalogue.h"

#include <filesystem>
#include <unistd.h>

#include <memory>
#include <thread>
#include <vector>

namespace servertest {
namespace {

using support::LobbyClient;
using Players = std::vector<std::unique_ptr<LobbyClient>>;

// from: the source address (the server takes 16 connections from one).
Players playersOf(std::uint16_t port, int n, const std::string& from = "127.0.0.1") {
    Players p;
    for (int i = 0; i < n; ++i) {
        p.push_back(std::make_unique<LobbyClient>(port, from));
    }
    return p;
}

std::vector<LobbyClient*> raw(const Players& players) {
    std::vector<LobbyClient*> r;
    for (const auto& p : players) {
        r.push_back(p.get());
    }
    return r;
}

// The next bytes the player gets are exactly these.
::testing::AssertionResult receivesExactly(LobbyClient& p, const std::string& bytes) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.size() < bytes.size() && std::chrono::steady_clock::now() < until) {
        got += p.takeArrived();
        if (got.size() < bytes.size()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    if (got != bytes) {
        return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(got) << ", not "
                                             << ::testing::PrintToString(bytes);
    }
    return ::testing::AssertionSuccess();
}

// The reply to a game's creation: "ok" or "fail".
std::string replyTo(LobbyClient& p) {
    std::string got;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got != messages::okReply() && got != messages::failReply() &&
           std::chrono::steady_clock::now() < until) {
        got += p.takeArrived();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
}

// Players already logged in: the first creates the game, the others join, all link, start.
bool startAgain(const std::vector<LobbyClient*>& players, const std::string& game) {
    if (!support::startLoggedIn(players.data(), static_cast<int>(players.size()), game)) {
        return false;
    }
    for (LobbyClient* p : players) {
        p->takeArrived();
    }
    return true;
}

// One frame of a game whose players sit in slots 1 to inGame.size(); those marked false have
// left. Every unit carries the creator's bytes 11 and 13, so the frame is in sync.
struct Frame {
    std::vector<std::string> units;
    std::string packet;
};

Frame frameOf(int game, int frame, const std::vector<bool>& inGame) {
    Frame f;
    std::string packet(messages::kFrameLength, '\xFF'); // empty slots: 00 carried as FF
    const char b11 = static_cast<char>(0x20 + frame % 64);
    const char b13 = static_cast<char>(0x70 + game);
    for (std::size_t s = 0; s < inGame.size(); ++s) {
        const char slot =
            static_cast<char>(0x10 + game * 0x10 + static_cast<int>(s) * 3 + frame % 3);
        f.units.push_back(std::string{slot, b11, b13, '\x0E'});
        if (inGame[s]) {
            packet[s] = slot;
        }
    }
    packet[4] = b11;
    packet[5] = b13;
    packet[6] = '\x01';
    f.packet = packet;
    return f;
}

// Every player still in the game sends its unit, and each of them gets the frame.
::testing::AssertionResult relaysOneFrame(const std::vector<LobbyClient*>& players, int game,
                                          int frame, const std::vector<bool>& inGame) {
    const Frame f = frameOf(game, frame, inGame);
    for (std::size_t s = 0; s < players.size(); ++s) {
        if (inGame[s]) {
            players[s]->send(f.units[s]);
        }
    }
    for (std::size_t s = 0; s < players.size(); ++s) {
        if (inGame[s]) {
            if (auto r = receivesExactly(*players[s], f.packet); !r) {
                return r << " (game " << game << ", frame " << frame << ", slot " << s + 1 << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

class OnRelayThreads : public ServerFixture {
protected:
    OnRelayThreads() : ServerFixture(support::ServerThread::Tuning{1, 3, 0}) {}
};

TEST_F(OnRelayThreads, ManyGamesAtOnceEachGetTheirOwnFramesByteForByte) {
    const int sizes[] = {2, 3, 4, 2, 4, 3, 2, 4};
    std::vector<Players> games;
    for (int g = 0; g < 8; ++g) {
        games.push_back(playersOf(port(), sizes[g], "127.0.0." + std::to_string(g + 2)));
        const auto players = raw(games.back());
        ASSERT_TRUE(support::startGame(players.data(), sizes[g], "g" + std::to_string(g) + "p"))
            << "game " << g;
        for (LobbyClient* p : players) {
            p->takeArrived();
        }
    }
    // Frame by frame, every game's units go up before any packet is read.
    for (int frame = 0; frame < 20; ++frame) {
        std::vector<Frame> frames;
        for (int g = 0; g < 8; ++g) {
            frames.push_back(frameOf(g, frame, std::vector<bool>(sizes[g], true)));
            for (int s = 0; s < sizes[g]; ++s) {
                games[g][s]->send(frames[g].units[s]);
            }
        }
        for (int g = 0; g < 8; ++g) {
            for (int s = 0; s < sizes[g]; ++s) {
                ASSERT_TRUE(receivesExactly(*games[g][s], frames[g].packet))
                    << "game " << g << ", frame " << frame << ", slot " << s + 1;
            }
        }
    }
}

TEST_F(OnRelayThreads, PlayersWhoLeaveAreBackInTheLobbyAndPlayAgain) {
    Players duel = playersOf(port(), 3);
    const auto players = raw(duel);
    ASSERT_TRUE(support::startGame(players.data(), 3, "r"));
    ASSERT_TRUE(relaysOneFrame(players, 1, 0, {true, true, true}));
    // The creator's game leaves with its player's leave; the others go on without it.
    players[0]->send(messages::gameClosed() + messages::leaveBytes(messages::leaveGame));
    ASSERT_TRUE(relaysOneFrame(players, 1, 1, {false, true, true}));
    players[0]->send(messages::lobbyRequest());
    ASSERT_TRUE(players[0]->readPast("ok,1,"));
    players[1]->send(messages::gameClosed());
    players[2]->send(messages::gameClosed());
    // All three back at the menu: a new game of them, started and relayed again.
    const std::vector<LobbyClient*> again = {players[2], players[0], players[1]};
    ASSERT_TRUE(startAgain(again, "again"));
    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(relaysOneFrame(again, 2, frame, {true, true, true}));
    }
}

TEST_F(OnRelayThreads, APlayerWhoDropsMidGameIsLoggedOutAndTheOthersGoOnWithoutIt) {
    Players trio = playersOf(port(), 3);
    const auto players = raw(trio);
    ASSERT_TRUE(support::startGame(players.data(), 3, "d"));
    ASSERT_TRUE(relaysOneFrame(players, 3, 0, {true, true, true}));
    // Slot 2's unit waits in the combiner when its player vanishes.
    players[1]->send(frameOf(3, 1, {true, true, true}).units[1]);
    players[1]->connection().reset();
    // The name is free again once the relay thread has let it go and the session has ended on
    // the main loop; the others' next frames go on without it.
    auto back = connect();
    ASSERT_TRUE(back->greet());
    ASSERT_TRUE(logInOnceFree(*back, "d2", "pw1"));
    ASSERT_TRUE(relaysOneFrame(players, 3, 1, {true, false, true}));
    ASSERT_TRUE(relaysOneFrame(players, 3, 2, {true, false, true}));
}

class AtCapacity : public ServerFixture {
protected:
    AtCapacity() : ServerFixture(support::ServerThread::Tuning{1, 2, 1}) {}
};

TEST_F(AtCapacity, NewGamesAreRefusedWhileEveryRelayThreadIsFullAndRunningOnesGoOn) {
    Players first = playersOf(port(), 2);
    Players second = playersOf(port(), 2);
    ASSERT_TRUE(support::startGame(raw(first).data(), 2, "a"));
    ASSERT_TRUE(support::startGame(raw(second).data(), 2, "b"));
    LobbyClient late(port());
    ASSERT_TRUE(late.logIn("late"));
    late.send(messages::createGameRequest("late", 2));
    ASSERT_TRUE(receivesExactly(late, messages::failReply()));
    ASSERT_TRUE(relaysOneFrame(raw(first), 4, 0, {true, true}));
    ASSERT_TRUE(relaysOneFrame(raw(second), 5, 0, {true, true}));
    // One game ends: a thread is free, and the next game is made.
    for (const auto& p : first) {
        p->send(messages::gameClosed());
    }
    // The relay thread counts the game out once its last player has left it.
    bool made = false;
    for (int i = 0; i < 50 && !made; ++i) {
        late.send(messages::createGameRequest("late", 2));
        const std::string reply = replyTo(late);
        ASSERT_TRUE(reply == messages::okReply() || reply == messages::failReply()) << reply;
        made = reply == messages::okReply();
        if (!made) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    EXPECT_TRUE(made);
}

// With --relay-threads 0 and with relay threads: the same messages, the same outcome.
class OnEitherRoad : public ::testing::TestWithParam<int> {
protected:
    static constexpr int kStallMs = 400;

    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("in-game-road-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        server::ServerOptions o;
        o.address = "127.0.0.1";
        o.port = 0;
        o.database = (folder_ / "accounts.db").string();
        o.hashCost = server::HashCost::minimal;
        o.paceMs = 1;
        o.relayThreads = GetParam();
        o.stallMs = kStallMs;
        o.accountsPerAddressHour = 0;
        server_ = std::make_unique<support::ServerThread>(o);
    }
    void TearDown() override {
        server_.reset();
        std::filesystem::remove_all(folder_);
    }
    std::uint16_t port() const { return server_->port(); }

private:
    std::filesystem::path folder_;
    std::unique_ptr<support::ServerThread> server_;
};

INSTANTIATE_TEST_SUITE_P(Roads, OnEitherRoad, ::testing::Values(0, 2), [](const auto& info) {
    return info.param == 0 ? std::string("MainLoop") : std::string("RelayThreads");
});

TEST_P(OnEitherRoad, AGameClosingAloneOrWithTheLeaveTakesItsPlayerBackToTheMenu) {
    Players trio = playersOf(port(), 3);
    const auto players = raw(trio);
    ASSERT_TRUE(support::startGame(players.data(), 3, "c"));
    ASSERT_TRUE(relaysOneFrame(players, 1, 0, {true, true, true}));
    players[2]->send(messages::gameClosed());
    ASSERT_TRUE(relaysOneFrame(players, 1, 1, {true, true, false}));
    players[1]->send(messages::gameClosed() + messages::leaveBytes(messages::leaveGame));
    ASSERT_TRUE(relaysOneFrame(players, 1, 2, {true, false, false}));
    // Back at the menu: the lobby shows no game, the running one being unlisted.
    for (LobbyClient* p : {players[1], players[2]}) {
        p->send(messages::lobbyRequest());
        ASSERT_TRUE(p->readPast("ok,1,"));
    }
}

TEST_P(OnEitherRoad, PlayersBackFromAnEndedGamePlayANewOne) {
    Players duel = playersOf(port(), 2);
    const auto players = raw(duel);
    ASSERT_TRUE(support::startGame(players.data(), 2, "e"));
    ASSERT_TRUE(relaysOneFrame(players, 2, 0, {true, true}));
    for (LobbyClient* p : players) {
        p->send(messages::gameClosed() + messages::leaveBytes(messages::leaveGame));
    }
    // The game ended with its last player: its players are free for the next one.
    const std::vector<LobbyClient*> again = {players[1], players[0]};
    ASSERT_TRUE(startAgain(again, "next"));
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_TRUE(relaysOneFrame(again, 3, frame, {true, true}));
    }
}

TEST_P(OnEitherRoad, ASilentPlayerIsLeftOutPastTheStallLimitUntilItSendsAgain) {
    Players duel = playersOf(port(), 2);
    const auto players = raw(duel);
    ASSERT_TRUE(support::startGame(players.data(), 2, "s"));
    ASSERT_TRUE(relaysOneFrame(players, 4, 0, {true, true}));
    const auto sent = std::chrono::steady_clock::now();
    const Frame alone = frameOf(4, 1, {true, false});
    players[0]->send(alone.units[0]);
    ASSERT_TRUE(receivesExactly(*players[0], alone.packet));
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(kStallMs));
    ASSERT_TRUE(receivesExactly(*players[1], alone.packet));
    // Its next unit counts again, once it is there before the other's.
    const Frame both = frameOf(4, 2, {true, true});
    players[1]->send(both.units[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    players[0]->send(both.units[0]);
    for (LobbyClient* p : players) {
        ASSERT_TRUE(receivesExactly(*p, both.packet));
    }
}

} // namespace
} // namespace servertest
