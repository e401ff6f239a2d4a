// SIGHUP reads the --config file again: a limit it changes takes effect, so does the server
// list; what takes a restart stays as it is; a command-line value the file leaves alone stays.
#include "Service.h"

#include "LobbyClient.h"
#include "MessageCatalogue.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <vector>

namespace servicetest {
namespace {

using support::LobbyClient;

// One file covers all the cases at once: a limit and the server list that apply at once, a hash
// cost that waits for a restart, and a pace that the command line also sets.
TEST(Reload, SighupAppliesTheConfigFileAgain) {
    Service service;
    service.writeFile("lobby.conf", "max-connections-per-address = 16\n"
                                    "hash-cost = minimal\n"
                                    "server = [\"Old:old.example\"]\n");
    // Without the defaults turned off, start would put --hash-cost on the command line, and the
    // file's value could not be tested.
    ASSERT_TRUE(
        service.start({"--config", service.folder() + "/lobby.conf", "--pace-ms", "2"}, false));
    // The clients are kept so that their connections stay open and count against the limit after
    // the reload.
    std::vector<std::unique_ptr<LobbyClient>> held;
    for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<LobbyClient>(service.port()));
        ASSERT_TRUE(held.back()->greet());
    }
    // The old list is seen first, so the reply after the reload proves a change.
    held[0]->send(messages::serverListRequest());
    ASSERT_TRUE(held[0]->readPast("Old:old.example,"));

    service.writeFile("lobby.conf", "max-connections-per-address = 3\n"
                                    "server = [\"New:new.example\", \"Two:two.example\"]\n"
                                    "hash-cost = interactive\n"
                                    "pace-ms = 40\n");
    service.server().signal(SIGHUP);
    ASSERT_TRUE(service.logged("reloaded")) << service.server().log();
    // These lines are expected by the time "reloaded" is in the log, so a timeout of 0 looks once
    // and does not wait. For the line that must be missing, a longer timeout would only delay the
    // test.
    EXPECT_TRUE(service.logged("max-connections-per-address: 16 -> 3", 0));
    EXPECT_TRUE(service.logged(
        "hash-cost: \"minimal\" -> \"interactive\" (takes a restart; unchanged)", 0));
    EXPECT_FALSE(service.logged("pace-ms: ", 0)) << "the file won over the command line";
    EXPECT_TRUE(service.logged("config: pace-ms is also on the command line", 0));

    // Three connections from this address are open and the new limit is 3, so this one is the
    // first too many. Under the old limit of 16 it would have stayed.
    LobbyClient fourth(service.port());
    ASSERT_TRUE(fourth.connected());
    EXPECT_TRUE(fourth.expectClosed()) << "the new limit did not take effect";
    // A client from before the reload is still served, and gets the new list.
    held[1]->send(messages::serverListRequest());
    EXPECT_TRUE(held[1]->readPast("New:new.example,Two:two.example,"));
}

TEST(Reload, AFileThatDoesNotParseChangesNothing) {
    Service service;
    service.writeFile("lobby.conf", "max-connections-per-address = 1\n");
    ASSERT_TRUE(service.start({"--config", service.folder() + "/lobby.conf"}));
    service.writeFile("lobby.conf", "max-connections-per-address = many\n");
    service.server().signal(SIGHUP);
    ASSERT_TRUE(service.logged("nothing changed")) << service.server().log();
    // The limit of 1 still holds: first takes the only place and has to stay open while second,
    // from the same address, is turned away.
    LobbyClient first(service.port());
    ASSERT_TRUE(first.greet());
    LobbyClient second(service.port());
    EXPECT_TRUE(second.expectClosed());
}

} // namespace
} // namespace servicetest

namespace servicetest {
namespace {

// The secret's variable is removed once read: a reload keeps the secret instead of failing on
// the variable's absence.
TEST(Reload, AnnounceSecretFromTheEnvironmentSurvivesAReload) {
    ::setenv("LOBBY_TEST_RELOAD_SECRET", "s3cret", 1);
    Service service;
    // The result is kept and asserted later, because a failing ASSERT leaves the test at once and
    // the variable would stay set for the tests after it. Removing it here does not touch the
    // server's own copy.
    const bool started = service.start({"--role", "game", "--announce-to", "127.0.0.1:9",
                                        "--announce-secret-env", "LOBBY_TEST_RELOAD_SECRET"});
    ::unsetenv("LOBBY_TEST_RELOAD_SECRET");
    ASSERT_TRUE(started);
    service.server().signal(SIGHUP);
    // No option changed, so the secret was not taken for a new or a missing one.
    ASSERT_TRUE(service.logged("reloaded: 0 option(s) changed")) << service.server().log();
    EXPECT_FALSE(service.logged("s3cret", 0));
}

} // namespace
} // namespace servicetest
