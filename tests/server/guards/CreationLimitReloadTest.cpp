// The hourly account limit as a reload changes it: the new allowance applies to the next
// request, over a real connection, as the reload's log line says.
#include "LobbyClient.h"
#include "shell/service/LobbyServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <thread>
#include <unistd.h>

namespace servertest {
namespace {

// Runs a real LobbyServer on a loop thread of its own and asks for accounts one connection at a
// time, so each answer shows the limit in force at that moment. The reload and the stop are posted
// to the loop, while the test thread connects and waits.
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

TEST(CreationLimitReload, ARaisedAllowanceTakesEffectAtTheNextRequest) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("lobby-limit-reload-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string database = (folder / "accounts.db").string();
    asio::io_context loop;
    server::LobbyServer lobby(loop, limited(database, 1));
    lobby.start();
    std::thread thread([&] { loop.run(); });
    const auto create = [&](const std::string& name) {
        LobbyClient c(lobby.port());
        EXPECT_TRUE(c.greet());
        c.send(accountRequest(name, "pw"));
        return c.expect("create,ok", 2000);
    };
    EXPECT_TRUE(create("first"));
    EXPECT_FALSE(create("second"));
    std::promise<void> reloaded;
    asio::post(loop, [&] {
        lobby.reload(limited(database, 3));
        reloaded.set_value();
    });
    // The next request must not go out before the reload has run on the loop, or it could still
    // meet the old limit of 1.
    reloaded.get_future().wait();
    // The count outlives the reload: first still counts and the refused second does not, so 1 + 2
    // fills the allowance of 3 and fifth is refused.
    EXPECT_TRUE(create("third"));
    EXPECT_TRUE(create("fourth"));
    EXPECT_FALSE(create("fifth"));
    asio::post(loop, [&] {
        lobby.stop();
        loop.stop();
    });
    thread.join();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace servertest
