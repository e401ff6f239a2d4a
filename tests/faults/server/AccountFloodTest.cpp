// One address asking for account after account, also all at once: it gets its hourly
// allowance and the client's known refusal after that, while other addresses go on creating.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace faults {
namespace {

TEST(AccountFlood, OneAddressGetsItsAllowanceEvenWhenItAsksOnManyConnectionsAtOnce) {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.accountsPerAddressHour = 3;
    support::ServerThread lobby(o);
    std::vector<std::unique_ptr<support::LobbyClient>> makers;
    for (int i = 0; i < 12; ++i) {
        makers.push_back(std::make_unique<support::LobbyClient>(lobby.port(), "127.0.0.2"));
        ASSERT_TRUE(makers.back()->greet()) << i;
    }
    for (int i = 0; i < 12; ++i) {
        makers[i]->send(messages::accountRequest("name" + std::to_string(i), "pw1"));
    }
    int created = 0;
    for (auto& m : makers) {
        ASSERT_TRUE(m->readPast("create,"));
        const std::string result = m->takeArrived();
        EXPECT_TRUE(result == "ok" || result == "fail") << result;
        created += result == "ok" ? 1 : 0;
    }
    EXPECT_EQ(created, 3);
    support::LobbyClient later(lobby.port(), "127.0.0.2");
    ASSERT_TRUE(later.greet());
    later.send(messages::accountRequest("latecomer", "pw1"));
    EXPECT_TRUE(later.readPast("create,fail"));
    support::LobbyClient elsewhere(lobby.port(), "127.0.0.3");
    EXPECT_TRUE(elsewhere.logIn("elsewhere")) << "another address creates as before";
}

} // namespace
} // namespace faults
