// What systemd sees of the server: --check-config answering as a start would, one exit status
// for every mistake in the options, and the notifications on $NOTIFY_SOCKET (READY=1 once it
// listens, STOPPING=1 and EXTEND_TIMEOUT_USEC= while a running game holds up the stop).
#include "RunningGame.h"
#include "Service.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace servicetest {
namespace {

const std::string kLeaveGame("\x08\xFE\xFF\xFF\xFF", 5);

// A datagram socket under an abstract name, as systemd's own, named in $NOTIFY_SOCKET while it
// lives.
class NotifySocket {
public:
    NotifySocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // The pid keeps test programs running at the same time from taking the same name.
        const std::string name = "lobby-notify-" + std::to_string(::getpid());
        // The first byte of sun_path stays zero, which on Linux marks an abstract name: no file is
        // made, and the name goes when the socket closes. $NOTIFY_SOCKET writes that zero byte as
        // '@'.
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::memcpy(at.sun_path + 1, name.data(), name.size());
        // The length ends with the name. With the whole structure given, the zeros after it would
        // be part of an abstract name, and the server would send to a different one.
        bound_ =
            ::bind(fd_, reinterpret_cast<sockaddr*>(&at),
                   static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())) == 0;
        // recv gives up after 100 ms, so receive can look at its deadline even when nothing
        // arrives.
        timeval wait{0, 100000};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ::setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
    }
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(fd_);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The constructor cannot return a failure, so a test asks here before it relies on the socket.
    bool bound() const { return bound_; }
    // Every datagram within timeoutMs, until one starts with stopAt.
    std::vector<std::string> receive(const std::string& stopAt, int timeoutMs) {
        std::vector<std::string> got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < deadline) {
            char buf[512];
            // One recv takes one whole datagram, hence one notification. A timeout gives -1 and
            // the loop goes round again.
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n > 0) {
                got.emplace_back(buf, static_cast<std::size_t>(n));
                // The match is the last element returned, which the tests use through back().
                // Later datagrams stay queued for the next call.
                if (got.back().rfind(stopAt, 0) == 0) {
                    break;
                }
            }
        }
        return got;
    }

private:
    int fd_;
    bool bound_ = false;
};

bool has(const std::vector<std::string>& got, const std::string& prefix) {
    for (const std::string& g : got) {
        if (g.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

TEST(ServiceManager, CheckConfigAnswersAsAStartWould) {
    Service service;
    service.writeFile("good.conf", "max-connections = 500\nname = \"Ann\"\n");
    service.writeFile("bad.conf", "max-connections = many\n");
    // The key is misspelt on purpose: a name the server does not know must be refused, not passed
    // over.
    service.writeFile("unknown.conf", "max-conections = 5\n");
    const std::string good = service.folder() + "/good.conf";
    const std::string bad = service.folder() + "/bad.conf";
    const std::string db = service.folder() + "/accounts.db";
    struct Case {
        std::vector<std::string> args;
        int status;
        // Text the output must hold; an empty one is found in any output.
        std::string says;
    };
    const Case cases[] = {
        {{"--config", good}, 0, ""},
        {{"--config", bad}, 2, "max-connections"},
        {{"--config", service.folder() + "/unknown.conf"}, 2, "max-conections"},
        {{"--config", service.folder() + "/missing.conf"}, 2, "missing.conf"},
        {{"--config", good, "--max-connections", "0"}, 2, "--max-connections"},
        {{"--no-such-option"}, 2, "--no-such-option"},
        {{"--listen", "0.0.0.0:10000"}, 2, "--public-host"},
    };
    for (const Case& c : cases) {
        // --check-config has to stay at index 2, where it is erased below to turn the check into a
        // start.
        std::vector<std::string> args = {"--database", db, "--check-config"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult checked = runServerProgram(args);
        EXPECT_EQ(checked.exitCode, c.status) << c.args[0] << " " << checked.output;
        EXPECT_NE(checked.output.find(c.says), std::string::npos) << checked.output;
        // Only the refused cases are started: a good one would serve until runServerProgram's ten
        // seconds ran out.
        if (c.status != 0) {
            // A start says the same and exits the same, before it listens or opens anything.
            args.erase(args.begin() + 2);
            const ProgramResult started = runServerProgram(args);
            EXPECT_EQ(started.exitCode, c.status) << started.output;
            EXPECT_EQ(started.output, checked.output);
        }
    }
    // This holds after the failed starts too, which were given the same database path.
    EXPECT_FALSE(std::filesystem::exists(db)) << "checking opened the database";
}

TEST(ServiceManager, VersionNamesTheProgram) {
    const ProgramResult r = runServerProgram({"--version"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.output.rfind("quorbel-lobby-server ", 0), 0U) << r.output;
}

TEST(ServiceManager, ReadyOnceListeningThenStoppingAndMoreTimeWhileAGameRuns) {
    // Made before the server, which takes NOTIFY_SOCKET from its environment when it starts, and
    // destroyed after it.
    NotifySocket notify;
    ASSERT_TRUE(notify.bound());
    Service service;
    ASSERT_TRUE(service.start());
    const auto ready = notify.receive("READY=1", 5000);
    ASSERT_TRUE(has(ready, "READY=1"));
    EXPECT_FALSE(has(ready, "STOPPING=1"));

    // With a game running, SIGTERM makes the server wait for its end, which is the time it has to
    // ask for.
    support::RunningGame game(service.port(), "notify");
    ASSERT_TRUE(game.started());
    service.server().signal(SIGTERM);
    // Reading stops at the first request for more time, so STOPPING=1 has to have come before it
    // to be found.
    const auto draining = notify.receive("EXTEND_TIMEOUT_USEC=", 3000);
    ASSERT_TRUE(has(draining, "STOPPING=1"));
    ASSERT_TRUE(has(draining, "EXTEND_TIMEOUT_USEC="));
    // Asked for again while the game goes on, each time for more than the gap between.
    const auto again = notify.receive("EXTEND_TIMEOUT_USEC=", 8000);
    ASSERT_TRUE(has(again, "EXTEND_TIMEOUT_USEC="));
    // The value is in microseconds, so each request has to be for more than five seconds. back()
    // is the datagram that ended the wait, and the assertion above makes sure there is one.
    EXPECT_GT(std::stoll(again.back().substr(std::strlen("EXTEND_TIMEOUT_USEC="))), 5000000);

    // Once both players have left, nothing holds up the stop, and the server has five seconds to
    // exit with status 0.
    game.first.send(kLeaveGame);
    game.second.send(kLeaveGame);
    EXPECT_EQ(service.server().waitExit(5000), 0) << service.server().log();
}

} // namespace
} // namespace servicetest
