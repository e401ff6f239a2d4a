// The first steps of every connection over loopback: the version check, the server list,
// account creation and login, and what the accounts database keeps.
#include "ScriptedServer.h"
#include "ServerFixture.h"
#include "shell/accounts/SqliteAccountStore.h"

#include <cstdio>
#include <thread>

namespace servertest {
namespace {

using VersionCheck = ServerFixture;

const char* const kRefusal = "refused: this server speaks version 0.1.4";

TEST_F(VersionCheck, ExactlyVersionZeroOneFourIsAcceptedAndAnyOtherRefusedAndClosed) {
    struct Case {
        std::string hello;
        bool accepted;
    };
    // The length is given because the hello contains a zero byte, at which a plain C string would
    // end. After the leading byte come the version's three numbers: the refused ones are 0.1.5,
    // 0.2.4, 1.1.4 and 4.1.0, so each number is tried one off, and then the right ones in reverse.
    const Case cases[] = {
        {kHello, true},
        {std::string("\x01\x00\x01\x05", 4), false},
        {std::string("\x01\x00\x02\x04", 4), false},
        {std::string("\x01\x01\x01\x04", 4), false},
        {std::string("\x01\x04\x01\x00", 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(support::hexBytes(c.hello));
        auto client = connect();
        client->send(c.hello);
        if (c.accepted) {
            EXPECT_TRUE(client->expect("ok"));
            EXPECT_TRUE(client->expectSilence(50));
        } else {
            EXPECT_TRUE(client->expect(kRefusal));
            EXPECT_TRUE(client->closedByServer());
        }
    }
}

TEST_F(VersionCheck, AHelloSplitAcrossTwoWritesIsOneHello) {
    auto client = connect();
    client->send(kHello.substr(0, 2));
    // Half a hello must be neither answered nor refused; the server waits for the rest.
    EXPECT_TRUE(client->expectSilence(50));
    client->send(kHello.substr(2));
    EXPECT_TRUE(client->expect("ok"));
}

TEST_F(VersionCheck, AnythingBeforeTheVersionCheckEndsTheConnectionWithoutAWord) {
    // The list request and the login are good messages once the hello is through, so here it is
    // their place before it that ends the connection.
    const std::string firsts[] = {"\x02", loginRequest("anna", "pw"), "\x06", "hello"};
    for (const std::string& first : firsts) {
        SCOPED_TRACE(support::hexBytes(first));
        auto client = connect();
        client->send(first);
        EXPECT_TRUE(client->closedByServer());
        // The connection is closed by now and nothing more can come, so there is no need to wait.
        EXPECT_TRUE(client->expectSilence(0));
    }
    EXPECT_TRUE(connect()->greet()) << "the server goes on";
}

TEST_F(VersionCheck, TheServerListNamesThisServerAndEndsWithAComma) {
    auto client = connect();
    ASSERT_TRUE(client->greet());
    client->send("\x02");
    EXPECT_TRUE(client->expect("Local:127.0.0.1,"));
    client->send("\x02");
    EXPECT_TRUE(client->expect("Local:127.0.0.1,")) << "asked again, answered again";
}

using Connections = ServerFixture;

TEST_F(Connections, OneAddressHoldsSixteenAtOnceAndGetsMoreAsItsOwnClose) {
    std::vector<std::unique_ptr<LobbyClient>> held;
    for (int i = 0; i < 16; ++i) {
        held.push_back(connect("127.0.0.9"));
        ASSERT_TRUE(held.back()->greet()) << i;
    }
    // The seventeenth connection from the address is closed without the refusal text that a wrong
    // version gets.
    auto oneTooMany = connect("127.0.0.9");
    oneTooMany->send(kHello);
    EXPECT_TRUE(oneTooMany->closedByServer());
    EXPECT_TRUE(oneTooMany->expectSilence(0));
    EXPECT_TRUE(connect("127.0.0.10")->greet()) << "other addresses are not concerned";

    held.front()->close();
    bool greeted = false;
    // The server notices the close on its own time, so the first tries may still find the address
    // full. Trying again up to 100 times avoids a fixed sleep, and a place that is never freed
    // still fails the test.
    for (int attempt = 0; attempt < 100 && !greeted; ++attempt) {
        auto again = connect("127.0.0.9");
        again->send(kHello);
        greeted = again->expect("ok", 1000);
    }
    EXPECT_TRUE(greeted);
}

using Accounts = ServerFixture;

TEST_F(Accounts, ANewNameIsCreatedAndTakenAfterwardsInAnyLetterCase) {
    auto client = connect();
    ASSERT_TRUE(client->createAccount("Anna", "secret1"));
    // The attempts carry another password, so the logins below also show that a refused creation
    // did not replace the first one.
    for (const char* again : {"Anna", "anna", "ANNA", "aNNa"}) {
        client->send(accountRequest(again, "other"));
        EXPECT_TRUE(client->expect("create,fail")) << again;
    }
    // Creating does not log in; the name logs in whatever its case, with its first password.
    client->send(loginRequest("aNNA", "other"));
    EXPECT_TRUE(client->expect("login,fail"));
    client->send(loginRequest("aNNA", "secret1"));
    EXPECT_TRUE(client->expect("login,ok"));
}

TEST_F(Accounts, NamesAndPasswordsTheClientWouldNotSendAreRefusedAndNothingIsStored) {
    struct Case {
        std::string name;
        std::string password;
    };
    // The 16-character name and password are one past the longest allowed, 15. Several cases pair
    // a good name with a bad password, so that the password alone must be enough to refuse.
    const Case cases[] = {
        {"abcdefghijklmnop", "pw"},      // 16 characters
        {"anna", "abcdefghijklmnop"},    // a 16-character password
        {"", "pw"},                      // no name
        {"an na", "pw"},                 // not letters or digits
        {"anna!", "pw"},                 //
        {"anna", "pass word"},           //
        {"ann\xE4", "pw"},               // a letter outside ASCII
        {"a';DROP TABLE", "pw"},         // SQL in the name
        {"x'OR'1'='1", "pw"},            //
        {"anna", "');DELETE FROM"},      // and in the password
        {std::string("an\x01na"), "pw"}, // a control byte
    };
    auto client = connect();
    // The cases share one connection, which shows that a refusal does not close it.
    ASSERT_TRUE(client->greet());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + " / " + c.password);
        client->send(accountRequest(c.name, c.password));
        EXPECT_TRUE(client->expect("create,fail"));
    }
    // Opened on the same file while the server runs, so the test sees what was really kept and
    // does not rely on the replies. No case may leave an entry, not even those with the good name
    // anna.
    server::SqliteAccountStore store(database());
    for (const Case& c : cases) {
        EXPECT_FALSE(store.passwordHash(c.name)) << c.name;
    }
    // The longest name and password there may be, and an empty password, are fine.
    client->send(accountRequest("abcdefghijklmno", "ABCDEFGHIJKLMN5"));
    // Both the name and the password are exactly 15 characters long.
    EXPECT_TRUE(client->expect("create,ok"));
    client->send(accountRequest("nopassword", ""));
    EXPECT_TRUE(client->expect("create,ok"));
    // SQL words in letters and digits, which the client lets through, are names like others.
    for (const char* name : {"DROPTABLE", "accounts", "SELECTx1OR1"}) {
        client->send(accountRequest(name, "OR1"));
        EXPECT_TRUE(client->expect("create,ok")) << name;
    }
    EXPECT_TRUE(store.passwordHash("abcdefghijklmno"));
    EXPECT_TRUE(store.passwordHash("accounts"));
    client->send(loginRequest("nopassword", ""));
    EXPECT_TRUE(client->expect("login,ok"));
}

TEST_F(Accounts, TheDatabaseHoldsArgonHashesAndNoPasswordInTheClear) {
    // Fits the rules for passwords, 14 letters and digits, and is unlikely to turn up in the dump
    // by chance.
    const std::string password = "Zq7cleartextPw";
    auto client = connect();
    ASSERT_TRUE(client->createAccount("anna", password));
    client->send(accountRequest("ben", password));
    ASSERT_TRUE(client->expect("create,ok"));

    // The sqlite3 command line tool must be installed. It shows the whole database as text,
    // whatever table or column a password might have got into.
    const std::string command = "sqlite3 '" + database() + "' .dump";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string dump;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
        dump.append(buf, n);
    }
    // Fails when the tool is missing or reports an error, before the searches below are made on an
    // incomplete dump.
    ASSERT_EQ(::pclose(pipe), 0) << dump;
    EXPECT_NE(dump.find("'anna'"), std::string::npos) << dump;
    EXPECT_EQ(dump.find(password), std::string::npos) << dump;
    const std::size_t first = dump.find("$argon2id$");
    ASSERT_NE(first, std::string::npos) << dump;
    // Salted: the same password gives two different hashes.
    const auto hashAt = [&](std::size_t at) { return dump.substr(at, dump.find('\'', at) - at); };
    // Starts one character further on, or the search would find the first hash again.
    const std::size_t second = dump.find("$argon2id$", first + 1);
    ASSERT_NE(second, std::string::npos) << dump;
    EXPECT_NE(hashAt(first), hashAt(second));
}

using Login = ServerFixture;

TEST_F(Login, TheRightPasswordLogsInAndAWrongOneOrAnUnknownNameIsRefused) {
    auto client = connect();
    ASSERT_TRUE(client->createAccount("anna", "secret1"));
    // Each failure from an address of its own, so that none is slowed down.
    const std::pair<const char*, const char*> wrong[] = {
        {"anna", "secret2"}, {"anna", "Secret1"}, {"nobody", "secret1"}};
    int source = 2;
    for (const auto& [name, password] : wrong) {
        auto other = connect("127.0.0." + std::to_string(source++));
        ASSERT_TRUE(other->greet());
        other->send(loginRequest(name, password));
        EXPECT_TRUE(other->expect("login,fail")) << name << " " << password;
    }
    client->send(loginRequest("anna", "secret1"));
    EXPECT_TRUE(client->expect("login,ok"));
    // Once logged in, credentials are no longer answered.
    client->send(loginRequest("anna", "secret1"));
    client->send(accountRequest("other", "pw"));
    // Neither an ok nor a fail may come for the two requests, and the account request is not
    // carried out as a second way in.
    EXPECT_TRUE(client->expectSilence(100));
}

TEST_F(Login, AnAccountIsLoggedInOnceAtATimeAndFreedWhenItsConnectionGoes) {
    auto first = player("anna");
    auto second = connect();
    ASSERT_TRUE(second->greet());
    // The second spelling shows that it is the account that is in use and not the exact text of
    // the name.
    for (const char* name : {"anna", "ANNA"}) {
        second->send(loginRequest(name, "annapw"));
        EXPECT_TRUE(second->expect("login,fail")) << name;
    }
    first->close();
    // The server notices the close on its own time; a refusal in use is not a failure that
    // throttles, so asking again is free.
    EXPECT_TRUE(logInOnceFree(*second, "Anna", "annapw"));
}

// After three failures for an account or from an address the next attempt there is answered a
// second later, and is still checked; elsewhere logins go on at once.
TEST_F(Login, ThreeFailuresSlowTheNextAttemptForThatAccountAndFromThatAddress) {
    auto setup = connect();
    ASSERT_TRUE(setup->greet());
    for (const char* name : {"bob", "carl", "dave"}) {
        setup->send(accountRequest(name, std::string(name) + "pw"));
        ASSERT_TRUE(setup->expect("create,ok"));
    }
    // The three wrong guesses count twice, against bob's account and against this address. Of the
    // logins that follow, bob's comes from a fresh address, carl's is a fresh account from the
    // guesser's address, and dave's shares neither.
    auto guesser = connect("127.0.0.2");
    ASSERT_TRUE(guesser->greet());
    for (const char* guess : {"a", "b", "c"}) {
        guesser->send(loginRequest("bob", guess));
        // The wait is shorter than the one-second delay, so a guess that was already slowed would
        // fail here.
        ASSERT_TRUE(guesser->expect("login,fail", 900)) << "the first three are free";
    }

    auto bobElsewhere = connect("127.0.0.3");
    auto carlThere = connect("127.0.0.2");
    auto daveElsewhere = connect("127.0.0.4");
    for (auto* c : {bobElsewhere.get(), carlThere.get(), daveElsewhere.get()}) {
        ASSERT_TRUE(c->greet());
    }
    // The clock starts after all three are connected and greeted, so it covers the logins alone.
    const auto sent = std::chrono::steady_clock::now();
    // Written in capitals, so the failures must have been counted for the account whatever the
    // case of its name.
    bobElsewhere->send(loginRequest("BOB", "bobpw"));
    carlThere->send(loginRequest("carl", "carlpw"));
    daveElsewhere->send(loginRequest("dave", "davepw"));
    const auto since = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - sent)
            .count();
    };
    // Dave's reply is read first, as waiting for a slowed one before it would add that delay to
    // his time.
    EXPECT_TRUE(daveElsewhere->expect("login,ok"));
    EXPECT_LT(since(), 500) << "neither the account nor the address failed";
    EXPECT_TRUE(bobElsewhere->expect("login,ok"));
    EXPECT_TRUE(carlThere->expect("login,ok"));
    // The bound is a little under the full second to allow for timing differences.
    EXPECT_GE(since(), 800) << "the account's and the address's attempts waited a second";
}

} // namespace
} // namespace servertest
