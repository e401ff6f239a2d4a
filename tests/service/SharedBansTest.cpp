// Two servers sharing their accounts and bans in one PostgreSQL: a ban made through one
// server's admin socket closes the covered connections on the other and refuses its logins and
// connections there within the re-read interval; with the database away the other keeps the
// bans it read last and goes on serving; a lift reaches it the same way.
#include "Service.h"

#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "PostgresProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace servicetest {
namespace {

using Clock = std::chrono::steady_clock;
using support::LobbyClient;
using namespace std::chrono_literals;

// The reply to a login of name from a fresh connection: "ok", "fail", or "" (no reply).
std::string loginOn(std::uint16_t port, const std::string& name) {
    LobbyClient p(port);
    if (!p.greet()) {
        return "";
    }
    p.send(messages::loginRequest(name, "pw1"));
    if (!p.readPast("login,")) {
        return "";
    }
    return p.readPast("ok", 200) ? "ok" : "fail";
}

TEST(SharedBans, ABanThroughOneServerTakesEffectOnTheOtherAndOutlastsTheDatabaseAway) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    const std::vector<std::string> shared = {"--postgres", postgres.conninfo(), "--ban-refresh-s",
                                             "1"};
    Service a;
    Service b;
    ASSERT_TRUE(a.start(shared));
    ASSERT_TRUE(b.start(shared));

    LobbyClient bob(b.port());
    ASSERT_TRUE(bob.logIn("bob"));
    LobbyClient from9(b.port(), "127.0.0.9");
    ASSERT_TRUE(from9.greet());

    const auto banned = a.admin({"ban", "BOB"});
    ASSERT_EQ(banned.exitCode, 0) << banned.output;
    ASSERT_EQ(a.admin({"ban-address", "127.0.0.9", "1h"}).exitCode, 0);
    const auto bannedAt = Clock::now();
    // Closed on B by its next read of the bans, a second at most after the ban.
    EXPECT_TRUE(bob.expectClosed(2500));
    EXPECT_TRUE(from9.expectClosed(2500));
    EXPECT_LT(Clock::now() - bannedAt, 2500ms);
    EXPECT_EQ(loginOn(b.port(), "bob"), "fail");
    EXPECT_TRUE(b.logged("refused login for bob: banned")) << b.server().log();
    EXPECT_TRUE(LobbyClient(b.port(), "127.0.0.9").expectClosed());

    // Away, B keeps the bans it read last, and its loop still answers at once.
    postgres.stop();
    ASSERT_TRUE(b.logged("bans not read again", 4000)) << b.server().log();
    EXPECT_TRUE(LobbyClient(b.port(), "127.0.0.9").expectClosed());
    const auto asked = Clock::now();
    EXPECT_TRUE(LobbyClient(b.port(), "127.0.0.10").greet());
    EXPECT_LT(Clock::now() - asked, 1s);

    // A ban that cannot be stored is refused, not held by one server alone.
    const auto unstored = a.admin({"ban", "carol"});
    EXPECT_EQ(unstored.exitCode, 1);
    EXPECT_NE(unstored.output.find("error: "), std::string::npos) << unstored.output;

    ASSERT_TRUE(postgres.start()) << postgres.error();
    const auto lifted = a.admin({"unban", "bob"});
    ASSERT_EQ(lifted.exitCode, 0) << lifted.output;
    std::string reply;
    const auto liftedAt = Clock::now();
    while (Clock::now() - liftedAt < 3s && (reply = loginOn(b.port(), "bob")) != "ok") {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(reply, "ok") << b.server().log();
}

} // namespace
} // namespace servicetest
