// A master and the game servers that announce themselves to it, over real sockets: only a
// server seen answering the version check where it said it was is listed; one address cannot
// flood the announce port; the shared secret is proved, never sent; a master alone keeps no
// accounts; the options that set the roles up.
#include "LobbyClient.h"
#include "ScriptedServer.h"
#include "ServerFederation.h"
#include "ServerThread.h"
#include "SilentServer.h"
#include "TcpConnection.h"
#include "TestPorts.h"
#include "logic/federation/Announcement.h"
#include "shell/config/CommandLine.h"
#include "shell/federation/AnnounceSecret.h"
#include "shell/federation/AnnounceService.h"

#include "Fd.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;
using server::Announcement;
using server::ServerOptions;
using support::LobbyClient;

// What the masters and game servers here share, unless a test says otherwise.
const std::string kSecret = "test secret";

// Loopback, an in-memory database, cheap hashes and intervals of seconds let a test watch servers
// come and go quickly. The caller picks the port because the listeners a test sets up on other
// loopback addresses use the same one.
ServerOptions masterOptions(std::uint16_t port) {
    ServerOptions o;
    o.role = ServerOptions::Role::master;
    o.address = "127.0.0.1";
    o.port = port;
    o.database = ":memory:";
    o.hashCost = server::HashCost::minimal;
    o.paceMs = 1;
    o.announceAddress = "127.0.0.1";
    // Port 0 lets the system choose, so tests ask the running master for its announcePort() before
    // they announce anything.
    o.announcePort = 0;
    o.announceEveryS = 1;
    // Three announcing intervals, so one late announcement does not drop a server that is still
    // alive.
    o.expireAfterS = 3;
    o.announceSecret = kSecret;
    return o;
}

// The address is both where the game server listens and what it publishes, so the master's check
// comes back to it. Because each server has its own 127.0.0.x, many can hold the same port at
// once. The master must already run, since its announce port goes in here.
ServerOptions gameOptions(const std::string& name, const std::string& address, std::uint16_t port,
                          std::uint16_t masterAnnouncePort) {
    ServerOptions o;
    o.role = ServerOptions::Role::game;
    o.name = name;
    o.address = address;
    o.port = port;
    o.database = ":memory:";
    o.hashCost = server::HashCost::minimal;
    o.paceMs = 1;
    o.announceTo = {"127.0.0.1:" + std::to_string(masterAnnouncePort)};
    o.publicHost = address;
    o.announceEveryS = 1;
    o.announceSecret = kSecret;
    return o;
}

// One announcement by hand, as a game server makes it; code() makes the code from the nonce
// (by default with kSecret). Returns the master's reply line, or what it said instead of a
// greeting.
std::string announceByHand(std::uint16_t announcePort, const Announcement& a,
                           const std::function<std::string(const std::string&)>& code = {},
                           const std::string& source = "127.0.0.1") {
    // The source address matters as much as the content: the master's limits count by it, and an
    // open master compares it with the announced host.
    auto link = support::TcpConnection::ConnectFrom(source, announcePort);
    if (!link.valid()) {
        return "no connection";
    }
    std::string greeting = link.recvExactly(50);
    // The last byte is the newline and is cut before parsing. For an empty greeting size() - 1
    // wraps round to the largest value, which substr clamps, so an empty string is parsed.
    const auto nonce = server::readAnnounceGreeting(greeting.substr(0, greeting.size() - 1));
    if (!nonce) {
        return greeting + link.recvUntilClosed(500);
    }
    // The code covers the nonce as well as the announcement, so it can be made only after the
    // greeting has been read.
    link.sendAll(server::announcementLine(a, code ? code(*nonce)
                                                  : server::announcementCode(kSecret, *nonce, a)));
    return link.recvUntilClosed(2000);
}

// Asks every 50 ms until the whole list equals wanted, so one server too many fails just like one
// missing. A timeout returns false instead of failing the test, which leaves the caller to choose
// between ASSERT, EXPECT and trying another order.
bool listBecomes(std::uint16_t masterPort, const std::string& wanted, int ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (support::masterList(masterPort) == wanted) {
            return true;
        }
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

TEST(Masters, ServersThatDoNotAnswerTheVersionCheckWhereTheySaidAreNeverListed) {
    // The check goes to the announced host and port, so every listener below takes this same port
    // on an address of its own.
    const std::uint16_t port = support::UnusedPort();
    support::ServerThread master(masterOptions(port));
    // 127.0.0.2 refuses, 127.0.0.3 never answers, 127.0.0.4 answers but is no lobby server,
    // and 127.0.0.1 is the master itself.
    support::SilentServer silent("127.0.0.3", port);
    support::ScriptedServer other("127.0.0.4", port);
    other.expect(support::kHello).send("SSH-2.0\r\n");
    other.start();
    support::ServerThread game(gameOptions("Real", "127.0.0.5", port, master.announcePort()));
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"}) {
        // The reply says only that the announcement was taken; it comes whether or not the check
        // will succeed, so hosts that fail later get "ok" as well.
        EXPECT_EQ(announceByHand(master.announcePort(), {host, host, port, 0, 100}), "ok\n");
    }
    // Seeing the real server listed proves that checks run and succeed here; without it, the
    // absence of the other four would prove nothing.
    ASSERT_TRUE(listBecomes(port, "Real:127.0.0.5,"));
    // Past the time a check may take, announced and checked again: still not.
    std::this_thread::sleep_for(3200ms);
    for (const char* host : {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.1"}) {
        EXPECT_EQ(announceByHand(master.announcePort(), {host, host, port, 0, 100}), "ok\n");
    }
    EXPECT_EQ(support::masterList(port), "Real:127.0.0.5,");
    EXPECT_TRUE(other.finished());
    EXPECT_EQ(other.failure(), "");
    // A port the clients would not use is refused outright.
    EXPECT_EQ(announceByHand(master.announcePort(), {"X", "127.0.0.5", 1, 0, 100}).substr(0, 8),
              "refused:");
}

// The client accepts a version reply of exactly "ok" and nothing else, so a listener that says
// more, or something like it, is no lobby server.
TEST(Masters, OnlyAVersionReplyOfExactlyOkPassesTheCheck) {
    const std::uint16_t port = support::UnusedPort();
    support::ServerThread master(masterOptions(port));
    struct Case {
        const char* host;
        std::vector<std::string> sent; // with a pause between the pieces
        bool listed;
    };
    // The split replies are the hard cases. "ok" followed by "ay" must not pass on its first two
    // bytes, and "o" followed by "k" must not fail on its first one, so the check has to judge the
    // reply as a whole and not a single read.
    const std::vector<Case> cases = {
        {"127.0.0.20", {"okay"}, false},     {"127.0.0.21", {"ok\r\n"}, false},
        {"127.0.0.22", {"ok, fine"}, false}, {"127.0.0.23", {"OK"}, false},
        {"127.0.0.24", {"ok", "ay"}, false}, {"127.0.0.25", {"o"}, false},
        {"127.0.0.26", {"ok"}, true},        {"127.0.0.27", {"o", "k"}, true},
    };
    std::vector<std::unique_ptr<support::ScriptedServer>> listeners;
    for (const Case& c : cases) {
        auto l = std::make_unique<support::ScriptedServer>(c.host, port);
        l->expect(support::kHello);
        for (const std::string& piece : c.sent) {
            // The pause keeps the pieces apart, so that they are likely to arrive in separate
            // reads.
            l->send(piece).pause(60);
        }
        // The connection stays open after the last piece, so the end of the reply is not marked by
        // an immediate close.
        l->pause(1500);
        // Listening has to begin before the announcement, which may bring the check at once. The
        // vector then keeps the listener alive until the test ends.
        l->start();
        listeners.push_back(std::move(l));
        EXPECT_EQ(announceByHand(master.announcePort(), {c.host, c.host, port, 0, 100}), "ok\n");
    }
    // Both servers claim 0 players, and equals take turns at the front, so either order is right.
    // The second wait can be short because the first has already given the checks their time.
    EXPECT_TRUE(listBecomes(port, "127.0.0.26:127.0.0.26,127.0.0.27:127.0.0.27,", 4000) ||
                listBecomes(port, "127.0.0.27:127.0.0.27,127.0.0.26:127.0.0.26,", 100))
        << support::masterList(port);
    // Leaves time for a wrongly passed host to turn up. It cannot be much longer: each host was
    // announced once and expires after 3 s, and the two good ones must still be listed below.
    std::this_thread::sleep_for(1000ms);
    const std::string list = support::masterList(port);
    for (const Case& c : cases) {
        // Name and host are the same text here, so the colon before and the comma after pin the
        // match to the host field.
        EXPECT_EQ(list.find(":" + std::string(c.host) + ",") != std::string::npos, c.listed)
            << c.host << " in " << list;
    }
}

// Calls the address rule directly, without a master or sockets, so public and private addresses
// can be tried that the test machine does not have.
TEST(Masters, OnlyAGameServerOnTheMastersOwnMachineMayAnnounceALoopbackHost) {
    struct Case {
        const char* target;
        const char* source;
        bool checked;
    };
    for (const Case& c : std::vector<Case>{{"127.0.0.2", "127.0.0.1", true},
                                           {"127.0.0.1", "203.0.113.9", false},
                                           {"::1", "203.0.113.9", false},
                                           {"0.0.0.0", "203.0.113.9", false},
                                           {"255.255.255.255", "203.0.113.9", false},
                                           {"224.0.0.1", "203.0.113.9", false},
                                           {"198.51.100.7", "203.0.113.9", true},
                                           {"10.0.0.7", "10.0.0.8", true}}) {
        EXPECT_EQ(server::AnnounceService::mayCheck(asio::ip::make_address(c.target), c.source),
                  c.checked)
            << c.target << " from " << c.source;
    }
}

TEST(Masters, AFloodOfAnnouncementsFromOneAddressIsRefusedWhileOthersGoOn) {
    const std::uint16_t port = support::UnusedPort();
    ServerOptions o = masterOptions(port);
    // Five a minute allows a burst of five and then one every 12 s, so the 30 quick attempts below
    // are over before a sixth is earned.
    o.announcementsPerMinute = 5;
    support::ServerThread master(o);
    int accepted = 0;
    std::string refusal;
    for (int n = 0; n < 30; ++n) {
        const std::string host = "10.1.0." + std::to_string(n + 1);
        const std::string reply =
            announceByHand(master.announcePort(), {"F", host, port, 0, 9}, {}, "127.0.0.6");
        if (reply == "ok\n") {
            ++accepted;
        } else {
            refusal = reply;
        }
    }
    EXPECT_EQ(accepted, 5);
    EXPECT_EQ(refusal, "refused: too many announcements from 127.0.0.6\n");
    EXPECT_EQ(announceByHand(master.announcePort(), {"G", "10.2.0.1", port, 0, 9}, {}, "127.0.0.7"),
              "ok\n");
}

TEST(Masters, TheSharedSecretIsProvedOverTheMastersNonceAndAWrongOrReplayedCodeIsRefused) {
    const std::uint16_t port = support::UnusedPort();
    ServerOptions o = masterOptions(port);
    o.announceSecret = "correct horse";
    support::ServerThread master(o);
    const Announcement a{"Hand", "10.3.0.1", port, 0, 9};
    EXPECT_EQ(announceByHand(master.announcePort(), a,
                             [](const std::string&) { return std::string("-"); }),
              "refused: wrong secret\n");
    // Everything but the secret is right here: the code is made over the master's own nonce and
    // the same announcement.
    EXPECT_EQ(announceByHand(master.announcePort(), a,
                             [&](const std::string& nonce) {
                                 return server::announcementCode("wrong horse", nonce, a);
                             }),
              "refused: wrong secret\n");
    // A code seen on the wire is worth nothing against the next nonce.
    const std::string seen = server::announcementCode("correct horse", "00ff", a);
    // The secret and the announcement are right, but this code was made over "00ff" and not over
    // the nonce just received, so it must fail.
    EXPECT_EQ(announceByHand(master.announcePort(), a, [&](const std::string&) { return seen; }),
              "refused: wrong secret\n");
    // The announcement is the one refused three times above, so a refusal must leave nothing
    // behind that blocks the right code.
    EXPECT_EQ(announceByHand(master.announcePort(), a,
                             [&](const std::string& nonce) {
                                 return server::announcementCode("correct horse", nonce, a);
                             }),
              "ok\n");
    // A real game server with the secret gets listed; its code covers what it announced.
    ServerOptions g = gameOptions("Secret", "127.0.0.8", port, master.announcePort());
    // Replaces kSecret, which gameOptions sets and this master would refuse.
    g.announceSecret = "correct horse";
    support::ServerThread game(g);
    EXPECT_TRUE(listBecomes(port, "Secret:127.0.0.8,"));
}

// A scripted listener that answers the version check as a lobby server does, on host.
std::unique_ptr<support::ScriptedServer> answering(const std::string& host, std::uint16_t port) {
    // The listener is started before it is returned, so a caller may announce its host right away.
    // The caller must hold on to it until the check is over.
    auto l = std::make_unique<support::ScriptedServer>(host, port);
    l->expect(support::kHello).send("ok").pause(2000);
    l->start();
    return l;
}

// First a master with neither secret nor open announcing, which refuses, then an open one, where
// the announcer's own address takes the place of the secret.
TEST(Masters, WithoutTheSecretOnlyAnOpenMasterTakesAnnouncements) {
    const std::uint16_t port = support::UnusedPort();
    ServerOptions o = masterOptions(port);
    o.announceSecret.clear();
    {
        // The inner block ends this master before the next one starts on the same port.
        support::ServerThread shut(o);
        EXPECT_EQ(announceByHand(
                      shut.announcePort(), {"X", "127.0.0.30", port, 0, 9},
                      [](const std::string&) { return std::string("-"); }, "127.0.0.30"),
                  "refused: wrong secret\n");
    }
    o.openAnnouncing = true;
    o.openServersPerAddress = 1;
    support::ServerThread master(o);
    const auto none = [](const std::string&) { return std::string("-"); };
    // Another address than the announcer's is never checked, as an address or as a name.
    support::ScriptedServer third("127.0.0.31", port);
    // The wait is far longer than the test, so the listener does not give up before the end, where
    // finished() must still be false.
    third.stepTimeoutMs = 30000;
    third.expect(support::kHello).send("ok");
    third.start();
    EXPECT_EQ(
        announceByHand(master.announcePort(), {"T", "127.0.0.31", port, 0, 9}, none, "127.0.0.32"),
        "refused: an open master lists a server only at the address it announces from\n");
    EXPECT_EQ(
        announceByHand(master.announcePort(), {"L", "localhost", port, 0, 9}, none, "127.0.0.32"),
        "ok\n");
    // Its own address is, and one address holds only its share.
    const auto own = answering("127.0.0.33", port);
    EXPECT_EQ(announceByHand(master.announcePort(), {"Own", "127.0.0.33", port, 0, 9}, none,
                             "127.0.0.33"),
              "ok\n");
    // The share is counted by the announcing address, so a new name and another spelling of the
    // host gain nothing. Own must have been announced before this for the place to be taken.
    EXPECT_EQ(announceByHand(master.announcePort(), {"Two", "LOCALHOST.", port, 0, 9}, none,
                             "127.0.0.33"),
              "refused: too many servers from this address\n");
    EXPECT_TRUE(listBecomes(port, "Own:127.0.0.33,"));
    // Gives a check that should not happen the time to reach the third listener.
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(third.finished());
}

// 25 hosts of one network that answer the check and claim no players cannot push a real
// server with players off the list: one /24 holds only a few places.
TEST(Masters, OneNetworkCannotFillAnOpenMastersList) {
    const std::uint16_t port = support::UnusedPort();
    ServerOptions o = masterOptions(port);
    o.announceSecret.clear();
    o.openAnnouncing = true;
    // Set high so that the announcement rate stays out of it and the network's share is the one
    // limit met in the loop.
    o.announcementsPerMinute = 1000;
    support::ServerThread master(o);
    const auto none = [](const std::string&) { return std::string("-"); };
    std::vector<std::unique_ptr<support::ScriptedServer>> hosts;
    int accepted = 0;
    for (int n = 1; n <= 25; ++n) {
        const std::string host = "127.0.1." + std::to_string(n);
        hosts.push_back(answering(host, port));
        const std::string reply =
            announceByHand(master.announcePort(), {"Empty", host, port, 0, 9}, none, host);
        accepted += reply == "ok\n";
        if (reply != "ok\n") {
            EXPECT_EQ(reply, "refused: too many servers from this network\n");
        }
    }
    // openServersPer24 keeps its default here, so the test follows a change of it, as long as it
    // stays at or below the 25 hosts tried.
    EXPECT_EQ(accepted, o.openServersPer24);
    const auto real = answering("127.0.2.5", port);
    EXPECT_EQ(
        announceByHand(master.announcePort(), {"Real", "127.0.2.5", port, 3, 9}, none, "127.0.2.5"),
        "ok\n");
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    std::string list;
    // Searches for the one entry instead of comparing the whole list, since the empty servers
    // change places from one list to the next. The assignment keeps the last list for the failure
    // message.
    while (std::chrono::steady_clock::now() < deadline &&
           (list = support::masterList(port)).find("Real:127.0.2.5,") == std::string::npos) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_NE(list.find("Real:127.0.2.5,"), std::string::npos) << list;
}

// A name server that swallows every query, and this process's resolv.conf pointing at it
// through a mount namespace of its own. Needs root; it must be set up before any thread starts.
struct SwallowingNameServer {
    SwallowingNameServer() {
        // The process id picks the last byte, from 1 to 250, so test processes running side by
        // side rarely collide: 1234 % 250 + 1 gives 127.0.84.235.
        const std::string address = "127.0.84." + std::to_string(::getpid() % 250 + 1);
        socket_ = support::Fd(::socket(AF_INET, SOCK_DGRAM, 0));
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(53);
        ::inet_pton(AF_INET, address.c_str(), &at.sin_addr);
        // Failing here is no test failure: why is filled in and the test skips itself. The order
        // matters, as bind is tried only with root rights and a valid socket.
        if (::geteuid() != 0 || !socket_.valid() ||
            ::bind(socket_.get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
            why = "no name server of its own on " + address + " (needs root)";
            return;
        }
        conf_ = std::filesystem::temp_directory_path() /
                ("masters-resolv-" + std::to_string(::getpid()));
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is mounted. One attempt of 10 s makes a lookup hang well past the 3 s the test
        // waits for its real server.
        std::ofstream(conf_) << "nameserver " << address << "\noptions timeout:10 attempts:1\n";
        // The mounts are made private before the bind, because on a system with shared mounts the
        // new resolv.conf would otherwise spread outside this namespace.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(conf_.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            why = std::string("no resolv.conf of its own: ") + std::strerror(errno);
        }
    }
    ~SwallowingNameServer() { std::filesystem::remove(conf_); }
    // Queries that arrived so far.
    int queries() {
        // Takes the waiting datagrams off the socket without blocking, so a second call counts
        // just those that came since the first.
        int n = 0;
        char buf[512];
        while (::recv(socket_.get(), buf, sizeof buf, MSG_DONTWAIT) > 0) {
            ++n;
        }
        return n;
    }
    std::string why;

private:
    support::Fd socket_;
    std::filesystem::path conf_;
};

TEST(Masters, AHostWhoseNameNeverResolvesHoldsOnlyItsOwnCheck) {
    // Comes before the master because threads inherit the mount namespace of the thread that
    // starts them; those already running would keep the old resolv.conf.
    SwallowingNameServer names;
    if (!names.why.empty()) {
        GTEST_SKIP() << names.why;
    }
    const std::uint16_t port = support::UnusedPort();
    support::ServerThread master(masterOptions(port));
    // Slow names from several addresses, as many as the checks may look up at once.
    for (int n = 0; n < 12; ++n) {
        const std::string host = "never" + std::to_string(n) + ".example";
        EXPECT_EQ(announceByHand(master.announcePort(), {host, host, port, 0, 9}, {},
                                 "127.0.0." + std::to_string(100 + n % 3)),
                  "ok\n");
    }
    // Lets the slow lookups begin first, so the real server arrives while they are still hanging.
    std::this_thread::sleep_for(300ms);
    support::ServerThread game(gameOptions("Real", "127.0.0.90", port, master.announcePort()));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(listBecomes(port, "Real:127.0.0.90,", 3000));
    // Stricter than the 3 s above, and far below the resolver's 10 s, so the real server cannot
    // have waited for a slow name to time out.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // Without this the test could pass for the wrong reason, with lookups failing at once instead
    // of hanging.
    EXPECT_GT(names.queries(), 0) << "the slow names never reached the name server";
}

TEST(Masters, AGameServerThatDrainsIsLeftOutAtOnce) {
    const std::uint16_t port = support::UnusedPort();
    ServerOptions o = masterOptions(port);
    o.expireAfterS = 60; // so that only its announcement can take it off
    support::ServerThread master(o);
    support::ServerThread game(gameOptions("Going", "127.0.0.9", port, master.announcePort()));
    // It must have been listed first, or the empty list awaited below would prove nothing.
    ASSERT_TRUE(listBecomes(port, "Going:127.0.0.9,"));
    game.drain();
    // A lone comma is the empty list. The 3 s allowed are far short of the 60 s expiry, so the
    // entry cannot simply have run out.
    EXPECT_TRUE(listBecomes(port, ",", 3000));
}

TEST(Masters, AMasterAloneRefusesLoginsAndNewAccounts) {
    support::ServerThread master(masterOptions(0));
    // All the requests go over this one connection, so a refused one must leave it open for the
    // next.
    LobbyClient c(master.port());
    ASSERT_TRUE(c.greet());
    c.send(support::accountRequest("anna", "pw"));
    EXPECT_TRUE(c.expect("create,fail"));
    c.send(support::loginRequest("anna", "pw"));
    EXPECT_TRUE(c.expect("login,fail"));
    c.send("\x02");
    EXPECT_TRUE(c.expect(",")); // an empty list still reads as one
}

struct Parsed {
    bool ok;
    ServerOptions options;
};

// Runs the real parser on args as if typed after the program's name. The list is taken by value
// because argv points into its strings, which must stay in place and writable during the call.
Parsed parse(std::vector<std::string> args) {
    args.insert(args.begin(), "quorbel-lobby-server");
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    Parsed p;
    int exitCode = 0;
    // Keeps the messages of the many refused command lines out of the test's own output.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    p.ok = server::parseOptions(static_cast<int>(argv.size()), argv.data(), p.options, exitCode);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    return p;
}

TEST(MasterOptions, RolesTakeOnlyTheirOwnOptionsAndTheSecretComesFromAFileOrTheEnvironment) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
    };
    const std::vector<Case> cases = {
        {{}, true},
        // A master takes announcements with the secret, or from anyone only when told so.
        {{"--role", "master"}, false},
        {{"--role", "master", "--open-announcing"}, true},
        {{"--announce-listen", "127.0.0.1:10001"}, false},
        {{"--announce-listen", "127.0.0.1:10001", "--open-announcing"}, true},
        {{"--role", "game", "--announce-to", "m.example.org"}, true},
        {{"--role", "game", "--announce-listen", "127.0.0.1:10001"}, false},
        {{"--role", "master", "--announce-to", "m.example.org"}, false},
        {{"--role", "game", "--listen", "0.0.0.0:10000", "--announce-to", "m"}, false},
        {{"--role", "game", "--listen", "0.0.0.0:10000", "--announce-to", "m", "--public-host",
          "g.example.org"},
         true},
        {{"--role", "game", "--announce-to", "m:99999"}, false},
        {{"--announce-secret-env", "NO_SUCH_VARIABLE_HERE"}, false},
        {{"--announce-secret-file", "/no/such/file"}, false},
        {{"--role", "boss"}, false},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& a : c.args) {
            line += a + " ";
        }
        EXPECT_EQ(parse(c.args).ok, c.ok) << line;
    }
    const Parsed master =
        parse({"--role", "master", "--listen", "10.0.0.1:10000", "--open-announcing"});
    // The command line gave no announce address, so it was taken from --listen. The database is in
    // memory although none was asked for, as a master alone keeps no accounts.
    EXPECT_EQ(master.options.announceAddress, "10.0.0.1");
    EXPECT_EQ(master.options.announcePort, 10001);
    EXPECT_EQ(master.options.database, ":memory:");
    // Today's default stays as it was: both roles, nobody announcing anywhere.
    const Parsed both = parse({});
    EXPECT_EQ(both.options.role, ServerOptions::Role::both);
    EXPECT_TRUE(both.options.announceAddress.empty());
    EXPECT_TRUE(both.options.announceTo.empty());

    ::setenv("MASTERS_TEST_SECRET", "from the environment", 1);
    EXPECT_EQ(parse({"--announce-secret-env", "MASTERS_TEST_SECRET"}).options.announceSecret,
              "from the environment");
    // Reading the secret also removes the variable, so it does not linger in the environment. A
    // second parse naming it would be refused, like the unknown variable in the table above.
    EXPECT_EQ(std::getenv("MASTERS_TEST_SECRET"), nullptr);
    const auto file =
        std::filesystem::temp_directory_path() / ("masters-secret-" + std::to_string(::getpid()));
    // The file ends in a newline, but the secret must not: 12 bytes are written and 11 characters
    // expected. The stream is a temporary, so the text is on file before parse reads it.
    std::ofstream(file) << "from a file\n";
    EXPECT_EQ(parse({"--announce-secret-file", file.string()}).options.announceSecret,
              "from a file");
    std::filesystem::remove(file);
}

} // namespace
