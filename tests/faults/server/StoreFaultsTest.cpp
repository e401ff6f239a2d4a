// The account store in trouble while a game runs: a SQLite file another program holds locked,
// a PostgreSQL server that goes away and comes back. The game's frames must go on as before,
// logins and account creation get the failure answers the client knows, and both work again
// once the store is back, without a restart. And with PostgreSQL shared by two servers, an
// account logged in on one is in use on the other.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "PostgresProcess.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "logic/guards/LoginBackoff.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace faults {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A login stuck on the store once froze every game for the store's whole wait (2 s); a frame
// on a busy machine takes a few milliseconds.
constexpr milliseconds kFrameLimit{250};

// The game relays a frame every 16 ms for this long; false when a frame went wrong.
bool playsFor(support::RunningGame& game, milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) {
        if (!game.relays(1)) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(16));
    }
    return true;
}

bool madeAccount(std::uint16_t port, const std::string& name) {
    support::LobbyClient maker(port);
    if (!maker.greet()) {
        return false;
    }
    maker.send(messages::accountRequest(name, "pw1"));
    return maker.readPast("create,ok");
}

TEST(StoreFaults, ALockedSqliteFileStallsNoGameAndItsLoginsFailUntilItIsFree) {
    support::ServerThread lobby(support::ServerThread::faultOptions());
    ASSERT_TRUE(madeAccount(lobby.port(), "carl"));
    support::RunningGame game(lobby.port(), "g");
    ASSERT_TRUE(game.started());

    // Another program's write lock, on a connection of its own.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(lobby.database().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    support::LobbyClient again(lobby.port());
    ASSERT_TRUE(again.greet());
    again.send(messages::loginRequest("carl", "pw1"));
    support::LobbyClient maker(lobby.port());
    ASSERT_TRUE(maker.greet());
    maker.send(messages::accountRequest("dora", "pw1"));
    EXPECT_TRUE(playsFor(game, milliseconds(2500)));
    EXPECT_LT(game.slowest(), kFrameLimit);
    EXPECT_TRUE(again.readPast("login,fail"));
    EXPECT_TRUE(maker.readPast("create,fail"));

    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    again.send(messages::loginRequest("carl", "pw1"));
    EXPECT_TRUE(again.readPast("login,ok"));
    maker.send(messages::accountRequest("dora", "pw1"));
    EXPECT_TRUE(maker.readPast("create,ok"));
    EXPECT_TRUE(game.relays(3));
}

server::ServerOptions onPostgres(const support::PostgresProcess& postgres) {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.postgres = postgres.conninfo();
    return o;
}

TEST(StoreFaults, APostgresqlThatGoesAwayStallsNoGameAndLoginsWorkAgainOnceItIsBack) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    support::ServerThread lobby(onPostgres(postgres));
    ASSERT_TRUE(madeAccount(lobby.port(), "carl"));
    support::RunningGame game(lobby.port(), "g");
    ASSERT_TRUE(game.started());

    postgres.stop();
    support::LobbyClient again(lobby.port());
    ASSERT_TRUE(again.greet());
    for (int i = 0; i < 2; ++i) {
        again.send(messages::loginRequest("carl", "pw1"));
        EXPECT_TRUE(again.readPast("login,fail"));
        again.send(messages::accountRequest("dora", "pw1"));
        EXPECT_TRUE(again.readPast("create,fail"));
        EXPECT_TRUE(playsFor(game, milliseconds(300)));
    }
    EXPECT_LT(game.slowest(), kFrameLimit);

    ASSERT_TRUE(postgres.start()) << postgres.error();
    again.send(messages::accountRequest("dora", "pw1"));
    EXPECT_TRUE(again.readPast("create,ok"));
    again.send(messages::loginRequest("carl", "pw1"));
    EXPECT_TRUE(again.readPast("login,ok"));
    EXPECT_TRUE(game.relays(3));
}

// A database that hangs (stopped, its connections open) once held a login for as long as it
// hung: each call to it now has a few seconds, past which its connection is made anew.
TEST(StoreFaults, APostgresqlFrozenWithSigstopGivesLoginFailWithinSecondsAndWorksOnceItThaws) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    support::ServerThread lobby(onPostgres(postgres));
    ASSERT_TRUE(madeAccount(lobby.port(), "carl"));
    support::RunningGame game(lobby.port(), "g");
    ASSERT_TRUE(game.started());

    postgres.freeze();
    // Both hashing workers' calls hang at once, so that a third login finds none free.
    std::vector<std::unique_ptr<support::LobbyClient>> players;
    for (int i = 0; i < 3; ++i) {
        players.push_back(std::make_unique<support::LobbyClient>(lobby.port()));
        ASSERT_TRUE(players.back()->greet());
    }
    const auto asked = Clock::now();
    for (auto& p : players) {
        p->send(messages::loginRequest("carl", "pw1"));
    }
    for (auto& p : players) {
        EXPECT_TRUE(p->readPast("login,fail", 15000));
    }
    // Two calls' limits in turn (the third waits for a worker, then for a new connection),
    // with room for a loaded machine; a hung call never answers at all.
    const auto took = Clock::now() - asked;
    EXPECT_LT(took, std::chrono::seconds(12))
        << std::chrono::duration_cast<milliseconds>(took).count() << " ms";
    EXPECT_TRUE(playsFor(game, milliseconds(300)));
    EXPECT_LT(game.slowest(), kFrameLimit);

    postgres.thaw();
    support::LobbyClient carl(lobby.port());
    ASSERT_TRUE(carl.greet());
    carl.send(messages::loginRequest("carl", "pw1"));
    EXPECT_TRUE(carl.readPast("login,ok"));
}

// Logins that failed only because the store could not answer say nothing about the password:
// past the throttle's free failures they would hold the player back for seconds once it is
// back.
TEST(StoreFaults, LoginsThatMetTheStoreAwayAreNotThrottledOnceItIsBack) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    support::ServerThread lobby(onPostgres(postgres));
    ASSERT_TRUE(madeAccount(lobby.port(), "carl"));

    postgres.stop();
    support::LobbyClient carl(lobby.port());
    ASSERT_TRUE(carl.greet());
    for (int i = 0; i < server::LoginBackoff::kFreeFailures + 3; ++i) {
        carl.send(messages::loginRequest("carl", "pw1"));
        ASSERT_TRUE(carl.readPast("login,fail")) << "attempt " << i;
    }

    ASSERT_TRUE(postgres.start()) << postgres.error();
    const auto asked = Clock::now();
    carl.send(messages::loginRequest("carl", "pw1"));
    EXPECT_TRUE(carl.readPast("login,ok"));
    EXPECT_LT(Clock::now() - asked, milliseconds(1500)) << "held back by the throttle";
}

TEST(StoreFaults, AnAccountLoggedInOnOneServerIsInUseOnAnotherSharingItsPostgresql) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    server::ServerOptions shortLeases = onPostgres(postgres);
    shortLeases.leaseS = 2;
    shortLeases.leaseRenewS = 1;
    support::ServerThread east(shortLeases);
    support::ServerThread west(onPostgres(postgres));
    auto anna = std::make_unique<support::LobbyClient>(east.port());
    ASSERT_TRUE(anna->logIn("anna"));
    // Past the first lease's end: the server's renewals keep it.
    std::this_thread::sleep_for(milliseconds(2500));
    support::LobbyClient elsewhere(west.port());
    ASSERT_TRUE(elsewhere.greet());
    elsewhere.send(messages::loginRequest("ANNA", "pw1"));
    EXPECT_TRUE(elsewhere.readPast("login,fail"));
    // Leaving lets go of the lease.
    anna.reset();
    bool in = false;
    for (int i = 0; i < 50 && !in; ++i) {
        elsewhere.send(messages::loginRequest("anna", "pw1"));
        ASSERT_TRUE(elsewhere.readPast("login,"));
        in = elsewhere.readPast("ok", 100);
    }
    EXPECT_TRUE(in);
    support::LobbyClient back(east.port());
    ASSERT_TRUE(back.greet());
    back.send(messages::loginRequest("anna", "pw1"));
    EXPECT_TRUE(back.readPast("login,fail"));
}

} // namespace
} // namespace faults
