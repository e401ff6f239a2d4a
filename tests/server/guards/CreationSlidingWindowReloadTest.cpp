// The hourly account limit as a reload changes it: the new allowance applies to the next
// request, over a real connection, as the reload's log line says.
#include "LobbyClient.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

namespace servertest {
namespace {

using support::accountRequest;
using support::LobbyClient;

server::ServerOptions limited(const std::string& database, int perHour) {
    server::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.database = database;
    o.hashCost = server::HashCost::minimal;
    o.paceMs = 1;
    o.relayThreads = 0;
    o.accountsPerAddressHour = perHour;
    return o;
}

TEST(CreationSlidingWindowReload, ARaisedAllowanceTakesEffectAtTheNextRequest) {
    support::ServerThread lobby(limited("", 1));
    const auto create = [&](const std::string& name) {
        LobbyClient c(lobby.port());
        EXPECT_TRUE(c.greet());
        c.send(accountRequest(name, "pw"));
        return c.expect("create,ok", 2000);
    };
    EXPECT_TRUE(create("first"));
    EXPECT_FALSE(create("second"));
    lobby.reload(limited(lobby.database(), 3));
    EXPECT_TRUE(create("third"));
    EXPECT_TRUE(create("fourth"));
    EXPECT_FALSE(create("fifth"));
}

} // namespace
} // namespace servertest
