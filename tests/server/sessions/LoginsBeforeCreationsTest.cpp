// New accounts share the hashing workers with logins: a flood of account requests, most of them
// turned away by the per-address limit, leaves a player's login about as quick as alone.
#include "InteractiveCost.h"
#include "LobbyClient.h"
#include "ServerThread.h"
#include "shell/accounts/SodiumPasswordHasher.h"
#include "shell/accounts/SqliteAccountStore.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <vector>

namespace servertest {
namespace {

using support::accountRequest;
using support::LobbyClient;
using support::loginRequest;

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Times a login from sending the request to its reply; connecting and the version check are done
// before the clock starts. The wait of 30 seconds lets a slow login come back as a long time for
// the caller to compare.
Clock::duration timedLogin(std::uint16_t port, const std::string& name) {
    LobbyClient c(port, "127.0.0.2");
    EXPECT_TRUE(c.greet());
    const auto start = Clock::now();
    c.send(loginRequest(name, "pw"));
    EXPECT_TRUE(c.expect("login,ok", 30000)) << name;
    return Clock::now() - start;
}

TEST(LoginsBeforeCreations, FourHundredAccountRequestsLeaveALoginWithinTwiceItsTimeAlone) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lobby-logins-first-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string database = (folder / "accounts.db").string();
    const server::SodiumPasswordHasher hasher(server::HashCost::interactive);
    // The accounts are written straight to the database before the server starts, so they use up
    // none of the hourly limit. Each timed login has a name of its own.
    for (const char* name : {"alone1", "alone2", "alone3", "crowded"}) {
        server::SqliteAccountStore(database).create(name, hasher.hash("pw"));
    }
    server::ServerOptions o = interactiveCostOptions(database);
    o.accountsPerAddressHour = 3;
    {
        support::ServerThread server(o);
        // The fastest of three logins is the time alone, as it is the least disturbed by other
        // load on the machine and makes the bound below the strictest.
        Clock::duration alone = Clock::duration::max();
        for (const char* name : {"alone1", "alone2", "alone3"}) {
            alone = std::min(alone, timedLogin(server.port(), name));
        }
        // 16 requests from each of 25 addresses: 75 are hashed, the rest refused at once.
        std::vector<std::unique_ptr<LobbyClient>> makers;
        // i % 25 spreads the 400 connections over 25 addresses, 16 on each. All of them are
        // greeted before the first request goes out, so the requests arrive as one burst.
        for (int i = 0; i < 400; ++i) {
            makers.push_back(std::make_unique<LobbyClient>(
                server.port(), "127.0.1." + std::to_string(1 + i % 25)));
            ASSERT_TRUE(makers.back()->greet());
        }
        for (int i = 0; i < 400; ++i) {
            makers[static_cast<std::size_t>(i)]->send(
                accountRequest("new" + std::to_string(i), "pw"));
        }
        // Sent after all 400 requests, so the login meets the hashing work they have queued.
        const auto crowded = timedLogin(server.port(), "crowded");
        EXPECT_LT(crowded, 2 * alone) << ms(crowded) << " ms against " << ms(alone) << " ms alone";
        int made = 0;
        for (auto& m : makers) {
            std::string reply;
            EXPECT_TRUE(m->expectMatch("create,(ok|fail)", &reply, 60000));
            made += reply == "create,ok" ? 1 : 0;
        }
        // Three accounts an hour for each of 25 addresses.
        EXPECT_EQ(made, 75);
    }
    // The server's scope has ended by now, so its database is no longer in use when the folder
    // goes.
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace servertest
