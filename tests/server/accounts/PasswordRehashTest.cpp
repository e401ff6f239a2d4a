// A host raises the hashing cost: an account made at the old cost has its hash made anew at its
// next right login, over a real connection, and keeps logging in with the new one; until then a
// wrong password for it takes as long as an unknown name.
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
#include <unistd.h>

namespace servertest {
namespace {

using support::LobbyClient;
using support::loginRequest;

TEST(PasswordRehash, AnOldCostsHashIsMadeAnewAtTheNextRightLogin) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lobby-rehash-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string database = (folder / "accounts.db").string();
    const server::SodiumPasswordHasher cheap(server::HashCost::minimal);
    const server::SodiumPasswordHasher costly(server::HashCost::interactive);
    const std::string old = cheap.hash("pw1");
    server::SqliteAccountStore(database).create("olga", old);
    ASSERT_TRUE(costly.needsRehash(old));
    {
        support::ServerThread server(interactiveCostOptions(database));
        LobbyClient c(server.port());
        ASSERT_TRUE(c.greet());
        c.send(loginRequest("olga", "pw1"));
        EXPECT_TRUE(c.expect("login,ok"));
    }
    const auto now = server::SqliteAccountStore(database).passwordHash("olga");
    ASSERT_TRUE(now);
    EXPECT_NE(*now, old);
    EXPECT_FALSE(costly.needsRehash(*now));
    EXPECT_TRUE(costly.verify(*now, "pw1"));
    EXPECT_FALSE(cheap.needsRehash(old)) << "a hash of the hasher's own cost stays";
    std::filesystem::remove_all(folder);
}

// The quickest of a few refusals, each from an address of its own so that the throttle waits
// for none: load only makes a round trip longer.
std::chrono::steady_clock::duration
quickestRefusal(std::uint16_t port, const std::vector<std::string>& names, int firstAddress) {
    auto best = std::chrono::steady_clock::duration::max();
    for (std::size_t i = 0; i < names.size(); ++i) {
        LobbyClient c(port, "127.0.0." + std::to_string(firstAddress + static_cast<int>(i)));
        EXPECT_TRUE(c.greet());
        const auto start = std::chrono::steady_clock::now();
        c.send(loginRequest(names[i], "wrong"));
        EXPECT_TRUE(c.expect("login,fail"));
        best = std::min(best, std::chrono::steady_clock::now() - start);
    }
    return best;
}

TEST(PasswordRehash, AWrongPasswordOnAnOldCostsHashTakesAsLongAsAnUnknownName) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lobby-rehash-timing-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string database = (folder / "accounts.db").string();
    const server::SodiumPasswordHasher cheap(server::HashCost::minimal);
    const std::vector<std::string> old = {"old1", "old2", "old3"};
    for (const auto& name : old) {
        server::SqliteAccountStore(database).create(name, cheap.hash("right"));
    }
    {
        support::ServerThread server(interactiveCostOptions(database));
        const auto wrongOld = quickestRefusal(server.port(), old, 10);
        const auto unknown = quickestRefusal(server.port(), {"none1", "none2", "none3"}, 20);
        // One cheap check alone answers in a sixth of the time of an unknown name.
        EXPECT_GT(wrongOld * 10, unknown * 7)
            << std::chrono::duration<double, std::milli>(wrongOld).count() << " ms against "
            << std::chrono::duration<double, std::milli>(unknown).count() << " ms";
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace servertest
