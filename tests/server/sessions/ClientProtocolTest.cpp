// The session logic without sockets, where the socket tests cannot reach: work on the hashing
// workers held back or failing, a store that cannot answer, and connections that go while their
// request is under way.
#include "logic/sessions/ClientProtocol.h"
#include "LobbyClient.h"
#include "logic/wire/MessageReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <vector>

namespace {

using server::SessionId;
using support::accountRequest;
using support::kHello;
using support::loginRequest;

// Stands in for the network side: it keeps what the protocol sends and closes, and hands out the
// sessions of the connections still in open. An id erased from open yields a null session, which
// is how a callback that comes late finds its connection gone, while sent outlives the connection
// so that a test can show nothing was written to it.
struct RecordingLinks : server::ClientLinks {
    void send(SessionId to, const std::string& message) override { sent[to].push_back(message); }
    void closeAfterWrites(SessionId id) override { closing.push_back(id); }
    void wakeAt(SessionId, Clock::time_point, std::function<void()> callback) override {
        // The throttle's wait is the throttle's own test: here the time is always up.
        callback();
    }
    int latencyMs(SessionId) override { return 0; }
    server::Session* session(SessionId id) override {
        const auto it = open.find(id);
        return it == open.end() ? nullptr : &it->second;
    }
    // A map keeps its elements in place, so a pointer from session() stays good while other
    // connections are added; it dangles once its own id is erased.
    std::map<SessionId, server::Session> open;
    std::map<SessionId, std::vector<std::string>> sent;
    std::vector<SessionId> closing;
};

// An account store in memory that can be told to fail. While broken is set, create() and
// passwordHash() throw; the lease calls and replacePasswordHash() work on regardless.
struct MemoryStore : server::AccountStore {
    bool create(const std::string& name, const std::string& hash) override {
        if (broken) {
            throw server::StoreError("disk gone");
        }
        // emplace() leaves an existing entry alone, so a taken name gives false and keeps its
        // first hash.
        return accounts.emplace(name, hash).second;
    }
    std::optional<std::string> passwordHash(const std::string& name) override {
        if (broken) {
            throw server::StoreError("disk gone");
        }
        const auto it = accounts.find(name);
        return it == accounts.end() ? std::nullopt : std::optional(it->second);
    }
    // A store shared with other servers: each name's lease and who holds it (0: another
    // server).
    bool shared() const override { return sharedStore; }
    bool takeLease(const std::string& name, std::uint64_t holder) override {
        const auto it = leases.find(name);
        // Just a lease held by 0 is refused. One held by another connection of this server is
        // overwritten, so this store does not keep two local logins of a name apart.
        if (it != leases.end() && it->second == 0) {
            return false;
        }
        leases[name] = holder;
        return true;
    }
    void dropLease(const std::string& name, std::uint64_t holder) override {
        // The count comes first because leases[name] alone would insert an entry for a name
        // without one. The holder must match, so a late release cannot drop a lease that has since
        // passed to another connection.
        if (leases.count(name) != 0 && leases[name] == holder) {
            leases.erase(name);
        }
    }
    void replacePasswordHash(const std::string& name, const std::string& hash) override {
        if (const auto it = accounts.find(name); it != accounts.end()) {
            it->second = hash;
        }
    }
    std::map<std::string, std::string> accounts;
    std::map<std::string, std::uint64_t> leases;
    bool broken = false;
    bool sharedStore = false;
};

// "old:" hashes are of an older cost.
struct PlainHasher : server::PasswordHasher {
    std::string hash(const std::string& password) const override {
        // Keeps the address and not a copy, so that a test can look at the caller's own buffer
        // after the call. It may be read just as long as that buffer lives.
        seen = &password;
        if (failing) {
            throw std::runtime_error("out of memory");
        }
        return "hash:" + password;
    }
    bool verify(const std::string& hash, const std::string& password) const override {
        seen = &password;
        checked.push_back(hash);
        // Both prefixes pass, so "old:pw" is a right match for "pw" and needsRehash() then tells
        // that it wants replacing.
        return hash == "hash:" + password || hash == "old:" + password;
    }
    bool needsRehash(const std::string& hash) const override { return hash.starts_with("old:"); }
    mutable std::vector<std::string> checked;
    // The password of the last call, where the logic keeps it.
    mutable const std::string* seen = nullptr;
    // Makes hash() throw; verify() goes on working.
    bool failing = false;
};

// Holds the work back until the test lets it run, as a busy pool would.
struct HeldWorkers : server::Workers {
    // Nothing runs here: work and then are queued as a pair, which lets a test act before either
    // of them or between the two.
    void run(std::function<void()> work, std::function<void()> then) override {
        held.push_back({std::move(work), std::move(then)});
    }
    void finishAll() {
        while (!held.empty()) {
            // The pair is taken off the queue before it runs, since its callbacks may call run()
            // again. The loop goes on until such follow-up work is done too: a login on a shared
            // store queues its password check first and its lease after that, and one call here
            // finishes both.
            auto [work, then] = std::move(held.front());
            held.pop_front();
            work();
            then();
        }
    }
    std::deque<std::pair<std::function<void()>, std::function<void()>>> held;
};

// Drives the protocol by bytes as a connection would: say() feeds them to the connection's reader
// and passes the outcome to sessions, replies land in connections.sent, and password work waits in
// workers until a test lets it run. The collaborators are declared before sessions because its
// constructor takes them, and so they also outlive it.
class ClientProtocolTest : public ::testing::Test {
protected:
    ClientProtocolTest() { store.accounts["anna"] = "hash:secret"; }

    // A new connection past its version check.
    SessionId greeted() {
        // Ids count up from 1 and are not used twice, so 0 stays free to mean another server in
        // the store's leases. The reply to the hello is cleared below, so a test's sentTo() starts
        // out empty.
        const SessionId id = next++;
        connections.open.emplace(id, server::Session(id, "127.0.0.1"));
        EXPECT_EQ(say(id, kHello), std::nullopt);
        connections.sent[id].clear();
        return id;
    }
    std::optional<std::string> say(server::Session& s, const std::string& bytes) {
        // The reader is made at the first bytes of an id and stays after the connection has gone,
        // which lets a test deliver a read that comes too late. The result is nullopt while the
        // connection goes on and a string when it is over.
        return sessions.received(s, readers[s.id].feed(bytes, sessions.inGame(s.id)));
    }
    std::optional<std::string> say(SessionId id, const std::string& bytes) {
        return say(connections.open.at(id), bytes);
    }
    // The connection closes: its session ends and is gone.
    server::Session leave(SessionId id) {
        // A copy is ended and handed back, since the entry in open is erased. The caller can then
        // feed bytes to a session that is already over.
        server::Session s = connections.open.at(id);
        sessions.disconnected(s);
        connections.open.erase(id);
        return s;
    }
    const std::vector<std::string>& sentTo(SessionId id) { return connections.sent[id]; }

    RecordingLinks connections;
    MemoryStore store;
    PlainHasher hasher;
    HeldWorkers workers;
    std::vector<std::string> log;
    // The text is the server list, sent as it stands when a client asks for it. The log's priority
    // is dropped and just the line is kept.
    server::ClientProtocol sessions{
        connections,
        store,
        hasher,
        workers,
        "Local:127.0.0.1,",
        [this](server::LogPriority, const std::string& line) { log.push_back(line); }};
    std::map<SessionId, server::MessageReader> readers;
    SessionId next = 1;
};

TEST_F(ClientProtocolTest, AnUnknownNameCostsOneCheckAgainstTheDecoyAndIsAnsweredOnlyAfterIt) {
    const SessionId id = greeted();
    say(id, loginRequest("nobody", "secret"));
    EXPECT_TRUE(sentTo(id).empty()) << "answered before the check was made";
    hasher.checked.clear();
    workers.finishAll();
    ASSERT_EQ(hasher.checked.size(), 1U);
    // PlainHasher makes this "hash:no account has this", so the name without an account was
    // checked against a real hash of the same kind. It takes the same work as a wrong password,
    // and the time to the answer does not give away that the name is unknown.
    EXPECT_EQ(hasher.checked[0], hasher.hash("no account has this"));
    EXPECT_EQ(sentTo(id), std::vector<std::string>{"login,fail"});
}

TEST_F(ClientProtocolTest, ARequestWhileAnotherIsUnderWayIsIgnoredAndTheNextAfterItIsTaken) {
    const SessionId id = greeted();
    say(id, loginRequest("anna", "wrong"));
    say(id, loginRequest("anna", "secret"));
    say(id, accountRequest("bert", "pw"));
    // The queue is drained completely, yet one reply comes out: the second login and the account
    // request were dropped when they arrived, not put off until the first was done.
    workers.finishAll();
    EXPECT_EQ(sentTo(id), std::vector<std::string>{"login,fail"});
    EXPECT_EQ(store.accounts.count("bert"), 0U);
    say(id, loginRequest("anna", "secret"));
    workers.finishAll();
    EXPECT_EQ(sentTo(id), (std::vector<std::string>{"login,fail", "login,ok"}));
}

TEST_F(ClientProtocolTest, WhenTheConnectionGoesMeanwhileTheAccountIsStillMadeAndTheNameStaysFree) {
    const SessionId maker = greeted();
    say(maker, accountRequest("bert", "pw"));
    const SessionId quitter = greeted();
    say(quitter, loginRequest("anna", "secret"));
    leave(maker);
    leave(quitter);
    // Both jobs were queued before their connections went. The account's work writes to the store
    // all the same, while the login's result finds no session and is let go.
    workers.finishAll();
    EXPECT_EQ(store.accounts["bert"], "hash:pw");
    EXPECT_TRUE(sentTo(maker).empty());
    EXPECT_TRUE(sentTo(quitter).empty());
    // Had the late login counted, anna would be logged in for good.
    const SessionId again = greeted();
    say(again, loginRequest("anna", "secret"));
    workers.finishAll();
    EXPECT_EQ(sentTo(again), std::vector<std::string>{"login,ok"});
}

TEST_F(ClientProtocolTest, AStoreThatCannotAnswerOrAHashThatFailsRefusesAndKeepsTheConnection) {
    const SessionId id = greeted();
    // Three failures in turn: the store throws while a login reads the hash, it throws again for a
    // creation, and then the store is well but the hasher throws. Each must end in an ordinary
    // refusal and leave the connection ready for the next request.
    store.broken = true;
    EXPECT_EQ(say(id, loginRequest("anna", "secret")), std::nullopt);
    workers.finishAll();
    EXPECT_EQ(say(id, accountRequest("bert", "pw")), std::nullopt);
    workers.finishAll();
    store.broken = false;
    hasher.failing = true;
    say(id, accountRequest("bert", "pw"));
    workers.finishAll();
    EXPECT_EQ(sentTo(id), (std::vector<std::string>{"login,fail", "create,fail", "create,fail"}));
    EXPECT_EQ(store.accounts.count("bert"), 0U);
    EXPECT_NE(std::find(log.begin(), log.end(), "accounts: disk gone"), log.end());
}

TEST_F(ClientProtocolTest, ASessionThatEndedTakesNoMoreMessages) {
    const SessionId id = greeted();
    server::Session ended = leave(id);
    // A read that was already on its way when the connection closed.
    EXPECT_EQ(say(ended, "\x02"), std::string());
    // An empty read gets the same answer as the list request above, which an open session would
    // have answered with the server list.
    EXPECT_EQ(say(ended, ""), std::string());
    EXPECT_TRUE(sentTo(id).empty());
}

TEST_F(ClientProtocolTest,
       AnAddressPastItsHourlyAccountsIsRefusedAndACreationThatFailedDoesNotCount) {
    // With a limit of 2, bert's creation fails in the hasher and uses up nothing, carl and dora
    // take the two places, and emil is refused as the third. The guard counts at the end are
    // therefore 2 made and 1 refused.
    sessions.setAccountsPerAddressHour(2);
    const SessionId id = greeted();
    hasher.failing = true;
    say(id, accountRequest("bert", "pw"));
    workers.finishAll();
    hasher.failing = false;
    for (const char* name : {"carl", "dora", "emil"}) {
        say(id, accountRequest(name, "pw"));
        workers.finishAll();
    }
    EXPECT_EQ(sentTo(id),
              (std::vector<std::string>{"create,fail", "create,ok", "create,ok", "create,fail"}));
    EXPECT_EQ(store.accounts.count("emil"), 0U);
    EXPECT_EQ(sessions.guardCounts().accountsCreated, 2U);
    EXPECT_EQ(sessions.guardCounts().accountsRefusedByLimit, 1U);
}

TEST_F(ClientProtocolTest, AFloodOfRefusedStartsTakesABoundedShareOfTheLogAndWhatWasLeftOutIsTold) {
    const SessionId anna = greeted();
    say(anna, loginRequest("anna", "secret"));
    workers.finishAll();
    log.clear();
    // Each byte is a whole message, a start that is refused because anna is in no room. The loop
    // sends 200 * 1024 = 204800 of them in 50 reads of 4096.
    const std::string reads(4096, '\x09');
    constexpr std::size_t kBytes = 200 * 1024;
    for (std::size_t sent = 0; sent < kBytes; sent += reads.size()) {
        say(anna, reads);
    }
    std::size_t logBytes = 0;
    for (const std::string& line : log) {
        // Adds the 25 bytes that the time stamp, its space and the line end take, as the log lines
        // kept here are without them. The bound below is 1 % of 204800, so 2048 bytes of log.
        logBytes += std::string("2027-01-03 10:24:27.123 \n").size() + line.size();
    }
    EXPECT_LE(log.size(), static_cast<std::size_t>(server::LogTokenBuckets::kBurst));
    EXPECT_LT(static_cast<double>(logBytes) / kBytes, 0.01) << logBytes << " bytes of log";
    // One refused byte is one line, either logged or counted as dropped, so the two must add up to
    // the bytes sent. This is why the log was cleared after anna's login.
    const std::uint64_t leftOut = kBytes - log.size();
    EXPECT_EQ(sessions.guardCounts().logLinesDropped, leftOut);

    store.accounts["bert"] = "hash:pw";
    const SessionId bert = greeted();
    say(bert, loginRequest("bert", "pw"));
    workers.finishAll();
    EXPECT_EQ(log.back(), "bert logged in from 127.0.0.1")
        << "another connection has its own share";
    leave(anna);
    EXPECT_EQ(log.back(), "connection " + std::to_string(anna) + " from 127.0.0.1: " +
                              std::to_string(leftOut) + " lines left out of the log");
}

TEST_F(ClientProtocolTest, NamesAClientChoseAreLoggedOnOneLineOfPrintableText) {
    const std::string names[] = {"x\nlobby-server: anna logged in from 10.0.0.1", "\x1b[2Jboo",
                                 "anna from 10.9.9.9 ok", "\"q\"\\"};
    for (const std::string& name : names) {
        const SessionId id = greeted();
        say(id, loginRequest(name, "pw"));
        workers.finishAll();
        say(id, accountRequest(name, "pw"));
        workers.finishAll();
    }
    // Each name gives two lines, the failed login and then the refused account, so log[0] is the
    // first name's login and log[7] the fourth name's account. A line break let through would not
    // add an entry here; the check of each character catches it.
    ASSERT_EQ(log.size(), 2 * std::size(names));
    for (const std::string& line : log) {
        // The parameter is unsigned because plain char may be signed, and bytes from 0x80 up would
        // then compare as negative.
        EXPECT_TRUE(std::all_of(line.begin(), line.end(), [](unsigned char c) {
            return c >= 0x20 && c < 0x7F;
        })) << line;
    }
    EXPECT_EQ(log[0], "failed login for \"x\\x0alobby-server: anna logged in from 10.0.0.1\" from "
                      "127.0.0.1");
    EXPECT_EQ(log[7], "account \"\\\"q\\\"\\\\\" not created: not a valid name or password");
}

TEST_F(ClientProtocolTest,
       WithASharedStoreALoginHoldsItsLeaseUntilItEndsAndOneHeldElsewhereRefuses) {
    store.sharedStore = true;
    const SessionId first = greeted();
    say(first, loginRequest("anna", "secret"));
    workers.finishAll();
    EXPECT_EQ(sentTo(first), std::vector<std::string>{"login,ok"});
    EXPECT_EQ(store.leases["anna"], first);
    leave(first);
    // Letting go of the lease is work for the workers as well, so it has not happened until they
    // run.
    workers.finishAll();
    EXPECT_EQ(store.leases.count("anna"), 0U);

    // Gone while its lease was being taken: the lease is let go of, not held for ever.
    const SessionId quitter = greeted();
    say(quitter, loginRequest("anna", "secret"));
    // Runs a single queued job and can close the connection between its work and its callback, a
    // gap that finishAll() does not offer.
    const auto step = [&](bool leaveMeanwhile) {
        auto [work, then] = std::move(workers.held.front());
        workers.held.pop_front();
        work();
        if (leaveMeanwhile) {
            leave(quitter);
        }
        then();
    };
    step(false); // the password's check
    step(true);  // the lease taken, the connection gone before the loop hears of it
    // The work has taken the lease although its connection is gone. The callback finds no session
    // and queues the release, which the next finishAll() carries out.
    EXPECT_EQ(store.leases.count("anna"), 1U);
    workers.finishAll();
    EXPECT_EQ(store.leases.count("anna"), 0U);
    EXPECT_TRUE(sentTo(quitter).empty());

    // Holder 0 makes takeLease() refuse, so the right password ends in login,fail and the other
    // server's lease stays as it was.
    store.leases["anna"] = 0;
    const SessionId late = greeted();
    say(late, loginRequest("anna", "secret"));
    workers.finishAll();
    EXPECT_EQ(sentTo(late), std::vector<std::string>{"login,fail"});
    EXPECT_EQ(store.leases["anna"], 0U);
}

TEST_F(ClientProtocolTest, AnOlderCostsHashIsMadeAnewAtTheNextRightLoginAndAWrongOneLeavesIt) {
    store.accounts["olga"] = "old:pw";
    const SessionId id = greeted();
    say(id, loginRequest("olga", "wrong"));
    workers.finishAll();
    EXPECT_EQ(store.accounts["olga"], "old:pw");
    // "old:pw" passes verify() and needsRehash() asks for a new one, made from the password just
    // given as "hash:pw". The wrong login before it had no right password to hash, so the old one
    // had to stay.
    say(id, loginRequest("olga", "pw"));
    workers.finishAll();
    EXPECT_EQ(sentTo(id), (std::vector<std::string>{"login,fail", "login,ok"}));
    EXPECT_EQ(store.accounts["olga"], "hash:pw");
}

TEST_F(ClientProtocolTest, APasswordIsOverwrittenOnceCheckedOrHashedAndTheReaderKeepsNoCopy) {
    const auto zeroed = [](const std::string& s) {
        // The string must not be empty, as all_of() is true for an empty range and a buffer that
        // was merely cleared would pass.
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == 0; });
    };
    const SessionId id = greeted();
    // Split, so that the reader holds the first part until the rest comes.
    const std::string login = loginRequest("anna", "secret");
    say(id, login.substr(0, login.size() - 3));
    // The list request behind the login is answered at once while the password check is still
    // held, hence the order of the replies checked at the end.
    say(id, login.substr(login.size() - 3) + "\x02");
    EXPECT_EQ(readers[id].storage().find("sec"), std::string_view::npos);
    ASSERT_EQ(workers.held.size(), 1U);
    // Just the work half runs and the pair stays in the queue, so what its closures own is still
    // alive when the test looks through hasher.seen. Popping it first could leave that pointer
    // dangling.
    workers.held.front().first();
    ASSERT_NE(hasher.seen, nullptr);
    EXPECT_TRUE(zeroed(*hasher.seen)) << "the copy the check was made with";
    workers.held.front().second();
    workers.held.pop_front();

    const SessionId maker = greeted();
    say(maker, accountRequest("bert", "hidden"));
    EXPECT_EQ(readers[maker].storage().find("hid"), std::string_view::npos);
    ASSERT_EQ(workers.held.size(), 1U);
    workers.held.front().first();
    EXPECT_TRUE(zeroed(*hasher.seen)) << "the copy the hash was made of";
    workers.held.front().second();
    workers.held.pop_front();
    EXPECT_EQ(sentTo(id), (std::vector<std::string>{"Local:127.0.0.1,", "login,ok"}));
    // The hash was made of the whole password before its buffer was overwritten.
    EXPECT_EQ(store.accounts["bert"], "hash:hidden");
}

} // namespace
