// Moderation through the real admin socket: quorbel-lobby-server admin against the running server.
#include "RunningGame.h"
#include "Service.h"

#include "MessageCatalogue.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

namespace servicetest {
namespace {

using support::LobbyClient;

// True only when the greeting succeeds and the login reply is a refusal, so a banned account can
// be told from a connection that never opened. The password is the one bob and carol get in with
// once their bans are over, which rules out a wrong password as the cause.
bool loginRefused(std::uint16_t port, const std::string& name, const std::string& from) {
    LobbyClient p(port, from);
    if (!p.greet()) {
        return false;
    }
    p.send(messages::loginRequest(name, "pw1"));
    return p.readPast(messages::loginReply(false));
}

// GoogleTest builds a new fixture for each test, so each has its own server and no ban or player
// carries over. A failed start in SetUp is fatal and keeps the test body from running.
class Admin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(service.start()); }
    Service service;
};

TEST_F(Admin, ListsPlayersAndGamesAndKickLeavesTheGameToTheOthers) {
    support::RunningGame game(service.port(), "kick");
    ASSERT_TRUE(game.started());
    const auto list = service.admin({"list"});
    EXPECT_EQ(list.exitCode, 0) << list.output;
    // The admin command runs as the same user as this test, so the uid in the server's log has to
    // be this process's own.
    EXPECT_TRUE(service.logged("admin (uid " + std::to_string(::getuid()) + "): list: ok"));
    EXPECT_NE(list.output.find("player kick1 127.0.0.1 game "), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("\"kickgame\" running 2/2 kick1 kick2"), std::string::npos)
        << list.output;

    // Case-folded as logins are.
    const auto kicked = service.admin({"kick", "KICK2"});
    EXPECT_EQ(kicked.exitCode, 0) << kicked.output;
    // The kick has to reach the player's connection as well as the server's list of players.
    EXPECT_TRUE(game.second.expectClosed());
    EXPECT_TRUE(service.logged("admin (uid " + std::to_string(::getuid()) + "): kick KICK2: ok"));
    // The game goes on with the creator alone: slot 2 empty, in sync.
    game.first.send(std::string{'\x21', '\x0B', '\x0D', '\x0E'});
    EXPECT_TRUE(
        game.first.readPast(std::string{'\x21', '\xFF', '\xFF', '\xFF', '\x0B', '\x0D', '\x01'}));

    // Spelled exactly this time, so exit code 1 can only mean that the first kick ended the login.
    const auto nobody = service.admin({"kick", "kick2"});
    EXPECT_EQ(nobody.exitCode, 1);
    EXPECT_NE(nobody.output.find("not logged in"), std::string::npos) << nobody.output;
}

TEST_F(Admin, AccountBanClosesRefusesLoginsUntilItExpiresAndPersists) {
    LobbyClient bob(service.port());
    ASSERT_TRUE(bob.logIn("Bob"));
    // Bans end on whole seconds: this one in 3 to 4 s.
    const auto banned = service.admin({"ban", "bOB", "4s"});
    // Taken after the command has returned, so the ban was set no later than this. It lasts 4 s at
    // most and so is over by bannedBy plus 4 s.
    const auto bannedBy = std::chrono::steady_clock::now();
    ASSERT_EQ(banned.exitCode, 0) << banned.output;
    EXPECT_TRUE(bob.expectClosed());
    // The account is Bob, the ban was typed bOB and the login says bob: three spellings have to
    // meet in one account.
    EXPECT_TRUE(loginRefused(service.port(), "bob", "127.0.0.1"));
    EXPECT_TRUE(service.logged("refused login for bob: banned"));
    // Read back from the store on reload.
    service.server().signal(SIGHUP);
    // This line has to be there before the next login, or the refusal could still come from the
    // bans held before the reload.
    ASSERT_TRUE(service.logged("1 ban(s) in force")) << service.server().log();
    EXPECT_TRUE(loginRefused(service.port(), "Bob", "127.0.0.1"));

    // Checked after the refusals, since they depend on the time taken: a ban given as 4 s may end
    // after little more than 3 s, and a slow run would then fail for no fault of the server.
    ASSERT_LT(std::chrono::steady_clock::now() - bannedBy, std::chrono::seconds(3))
        << "too slow to see the ban in force";
    // The longest the ban can last, 4 s, and 50 ms to spare.
    std::this_thread::sleep_until(bannedBy + std::chrono::milliseconds(4050));
    // Written out because loginRefused also returns false when the greeting fails, which would not
    // show that the login was accepted.
    LobbyClient again(service.port());
    ASSERT_TRUE(again.greet());
    again.send(messages::loginRequest("bob", "pw1"));
    EXPECT_TRUE(again.readPast(messages::loginReply(true)));
}

TEST_F(Admin, AddressBanRefusesConnectionsUntilLifted) {
    LobbyClient there(service.port(), "127.0.0.5");
    ASSERT_TRUE(there.logIn("addr1"));
    LobbyClient elsewhere(service.port(), "127.0.0.6");
    ASSERT_TRUE(elsewhere.greet());

    // The IPv4-mapped IPv6 spelling has to hit a client that connected from plain 127.0.0.5. The
    // list below shows the ban in the plain form, and the plain form lifts it.
    const auto banned = service.admin({"ban-address", "::ffff:127.0.0.5", "1h"});
    ASSERT_EQ(banned.exitCode, 0) << banned.output;
    EXPECT_NE(banned.output.find("1 connection(s) closed"), std::string::npos) << banned.output;
    EXPECT_TRUE(there.expectClosed());
    LobbyClient refused(service.port(), "127.0.0.5");
    // No greeting is sent: an address ban closes the connection itself, where an account ban lets
    // the client greet and refuses its login.
    EXPECT_TRUE(refused.expectClosed());
    elsewhere.send(messages::serverListRequest());
    EXPECT_TRUE(elsewhere.readPast("Local:127.0.0.1,")) << "another address was closed";
    EXPECT_NE(service.admin({"list"}).output.find("ban address 127.0.0.5 for "), std::string::npos);

    const auto lifted = service.admin({"unban-address", "127.0.0.5"});
    EXPECT_EQ(lifted.exitCode, 0) << lifted.output;
    LobbyClient back(service.port(), "127.0.0.5");
    EXPECT_TRUE(back.greet());
    // Lifting a ban that is no longer there is an error, not a silent success.
    EXPECT_EQ(service.admin({"unban-address", "127.0.0.5"}).exitCode, 1);
}

TEST_F(Admin, UnbanLetsTheAccountBackIn) {
    LobbyClient carol(service.port());
    ASSERT_TRUE(carol.logIn("carol"));
    // With no duration: an account ban may leave it out, while an address ban without one gets the
    // usage text.
    ASSERT_EQ(service.admin({"ban", "carol"}).exitCode, 0);
    EXPECT_TRUE(carol.expectClosed());
    EXPECT_TRUE(loginRefused(service.port(), "carol", "127.0.0.1"));
    ASSERT_EQ(service.admin({"unban", "CAROL"}).exitCode, 0);
    LobbyClient back(service.port());
    ASSERT_TRUE(back.greet());
    back.send(messages::loginRequest("carol", "pw1"));
    EXPECT_TRUE(back.readPast(messages::loginReply(true)));
}

TEST_F(Admin, CommandsThatMakeNoSenseAreRefused) {
    struct Case {
        std::vector<std::string> words;
        std::string says;
    };
    // Each case breaks one rule. A ban of 0s is refused just as a word is, 300 does not fit in a
    // byte of an IPv4 address, and the comma in bo,b is what separates the fields of a login
    // message.
    const Case cases[] = {
        {{"shutdown"}, "usage:"},
        {{"kick"}, "usage:"},
        {{"ban", "bob", "soon"}, "not a duration"},
        {{"ban", "bob", "0s"}, "not a duration"},
        {{"ban", "bo,b"}, "not a user name"},
        {{"ban-address", "300.1.2.3", "1h"}, "not an address"},
        {{"ban-address", "127.0.0.9"}, "usage:"},
    };
    for (const Case& c : cases) {
        const auto r = service.admin(c.words);
        EXPECT_EQ(r.exitCode, 1) << c.words[0];
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    }
}

// As root: the socket is 0600, and a user other than root and the server's own is refused by
// the server even when the file lets it connect.
TEST_F(Admin, OtherUsersAreRefused) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    struct stat st {};
    ASSERT_EQ(::stat(service.adminSocket().c_str(), &st), 0);
    // st_mode also holds the file type, so the mask leaves just the permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    LobbyClient dave(service.port());
    ASSERT_TRUE(dave.logIn("dave"));

    // Returns the child's exit code, or -1 if a signal ended it.
    const auto tryAsNobody = [&] {
        // Giving up root cannot be undone, so a child does it and the test keeps the rights it
        // needs for the chmod calls below.
        const pid_t child = ::fork();
        // The group goes first, as setgid would fail once the user is no longer root. The child
        // leaves by _exit so that it runs none of the parent's exit handlers.
        if (child == 0) {
            // 2: could not connect; 3: refused with the right answer; 4: anything else.
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(4);
            }
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un at{};
            at.sun_family = AF_UNIX;
            std::strncpy(at.sun_path, service.adminSocket().c_str(), sizeof at.sun_path - 1);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
                ::_exit(2);
            }
            // The terminating null is not sent. MSG_NOSIGNAL turns a write to a closed socket into
            // an error; SIGPIPE would kill the child before it read the reply, giving -1 instead
            // of 3.
            const char line[] = "kick dave\n";
            // The server may have answered and closed before this is written.
            (void)!::send(fd, line, sizeof line - 1, MSG_NOSIGNAL);
            // Zeroed and read one byte short, so strstr finds a terminated string.
            char reply[64] = {};
            const ssize_t n = ::read(fd, reply, sizeof reply - 1);
            ::_exit(n > 0 && std::strstr(reply, "not allowed") != nullptr ? 3 : 4);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // With the socket still 0600 the system itself stops the connection.
    EXPECT_EQ(tryAsNobody(), 2);
    // Another user needs search permission on both folders and write permission on the socket to
    // connect. With all three opened, only the server's own check is left to refuse.
    ASSERT_EQ(::chmod(service.folder().c_str(), 0755), 0);
    ASSERT_EQ(::chmod((service.folder() + "/run").c_str(), 0755), 0);
    ASSERT_EQ(::chmod(service.adminSocket().c_str(), 0666), 0);
    EXPECT_EQ(tryAsNobody(), 3);
    EXPECT_TRUE(service.logged("admin: refused a command from uid 65534"));
    dave.send(messages::lobbyRequest());
    EXPECT_TRUE(dave.readPast(std::string(messages::reply::lobbyListPrefix))) << "dave was kicked";
}

} // namespace
} // namespace servicetest
