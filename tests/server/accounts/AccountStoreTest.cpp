// The accounts table on its own, in each store: names are bound, never spliced into SQL, so any
// text is a name like another; names are one account whatever their case; accounts outlive the
// store. PostgreSQL runs for real, started by the test.
#include "BothStores.h"
#include "SharedPostgres.h"
#include "shell/accounts/PostgresAccountStore.h"
#include "shell/accounts/SqliteAccountStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace servertest {

namespace {

using server::AccountStore;
using server::PostgresAccountStore;
using server::SqliteAccountStore;

// Runs one set of account checks against both SQLite and PostgreSQL, then checks failed openings,
// account leases and password hiding. The parameterised tests get their store from open(), and
// opening again within a test reaches the same accounts, which is how survival past a store's
// lifetime is shown. The lease tests put two stores on one shared database, each standing for a
// server of its own. The test that stops and restarts PostgreSQL uses a private process, so the
// shared one is not disturbed.
class AccountStoreTest : public BothStores {
protected:
    AccountStoreTest() : BothStores("lobby-store-test-") {}

    // A store on this test's data: the same accounts each time.
    std::unique_ptr<AccountStore> open() {
        if (onPostgres()) {
            return std::make_unique<PostgresAccountStore>(postgresAt(sharedPostgres().conninfo()));
        }
        // In a folder not made yet: the store makes it.
        return std::make_unique<SqliteAccountStore>((folder_ / "sub" / "accounts.db").string());
    }
};

TEST_P(AccountStoreTest, TextThatLooksLikeSqlIsStoredAndFoundAsItIsAndHarmsNoOtherAccount) {
    const auto store = open();
    ASSERT_TRUE(store->create("anna", "hash-of-anna"));
    // The NUL name is given its length, 3 + 1 + 6 = 10 bytes; built from the bare literal it would
    // end at "nul" and test nothing.
    const std::string names[] = {
        "a';DROP TABLE accounts;--",
        "x'); DELETE FROM accounts; --",
        "bob' OR '1'='1",
        "\"; UPDATE accounts SET password_hash='p'; --",
        std::string("nul\0inside", 10),
        "%_*",
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_TRUE(store->create(names[i], "hash" + std::to_string(i))) << names[i];
    }
    // Read back in a second loop, once all names are in, so damage done by a later name to an
    // earlier one shows. Were the UPDATE name spliced in and run, the first name's hash would read
    // "p" instead of "hash0".
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(store->passwordHash(names[i]), "hash" + std::to_string(i)) << names[i];
    }
    EXPECT_EQ(store->passwordHash("anna"), "hash-of-anna");
    EXPECT_FALSE(store->passwordHash("bob"));
    EXPECT_FALSE(store->passwordHash("nobody' OR '1'='1")) << "no row for a condition";
    EXPECT_FALSE(store->passwordHash("%")) << "no pattern matching";
    EXPECT_FALSE(store->passwordHash("nul")) << "the bytes after a NUL count";
}

TEST_P(AccountStoreTest, ANameIsOneAccountWhateverItsCaseAndAccountsOutliveTheStore) {
    {
        // The inner scope destroys this store before the next is opened, so the later reads come
        // from stored data and not from anything the first one held in memory.
        const auto store = open();
        EXPECT_TRUE(store->create("Anna", "h1"));
        EXPECT_FALSE(store->create("anna", "h2"));
        EXPECT_FALSE(store->create("ANNA", "h3"));
        // A refused create must also leave the first hash alone: h2 or h3 here would mean the
        // duplicate was refused but still written.
        EXPECT_EQ(store->passwordHash("aNNa"), "h1");
    }
    const auto reopened = open();
    EXPECT_EQ(reopened->passwordHash("anna"), "h1");
    EXPECT_FALSE(reopened->create("anNA", "h4"));
    EXPECT_TRUE(reopened->create("ben", "h5"));
}

TEST_P(AccountStoreTest, AHashMadeAnewReplacesItsAccountsAloneInAnyCaseAndMakesNoAccount) {
    {
        const auto store = open();
        ASSERT_TRUE(store->create("Anna", "h1"));
        ASSERT_TRUE(store->create("ben", "h2"));
        store->replacePasswordHash("aNNA", "h9");
        // Replacing the hash of a missing account must pass quietly without adding a row; an
        // insert-or-update would be caught by the lookup of "nobody" below.
        store->replacePasswordHash("nobody", "h3");
        EXPECT_EQ(store->passwordHash("anna"), "h9");
        EXPECT_EQ(store->passwordHash("ben"), "h2");
        EXPECT_FALSE(store->passwordHash("nobody"));
    }
    EXPECT_EQ(open()->passwordHash("anna"), "h9");
}

TEST_P(AccountStoreTest, CallsFromSeveralThreadsAtOnceAllLand) {
    const auto store = open();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // t is copied because the loop goes on changing it while the thread runs; store can be a
        // reference because the joins below finish before it is destroyed.
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 20; ++i) {
                const std::string name = "p" + std::to_string(t) + "x" + std::to_string(i);
                EXPECT_TRUE(store->create(name, "h" + name));
                EXPECT_EQ(store->passwordHash(name), "h" + name);
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    EXPECT_EQ(store->passwordHash("P7X19"), "hp7x19");
}

// The parameter also becomes the test name's suffix, so a new value must be distinct and keep to
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stores, AccountStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(AccountStoreOpening, AStoreThatCannotBeOpenedSaysSo) {
    // Folders cannot be made under /proc, even by root, so the store's making of its own folder
    // fails here.
    EXPECT_THROW(SqliteAccountStore("/proc/no-such-place/accounts.db"), server::StoreError);
    // The unclosed quote makes the string itself unreadable, which the constructor reports at
    // once; a server that is merely away does not make it throw, as the next test shows.
    EXPECT_THROW(PostgresAccountStore(postgresAt("host='unclosed")), server::StoreError);
}

TEST(AccountStoreOpening, APostgresqlAwayAtTheStartFailsEachCallQuicklyAndWorksOnceItIsThere) {
    support::PostgresProcess postgres;
    ASSERT_TRUE(postgres.running()) << postgres.error();
    // Started first to get a real connection string, then stopped so that nothing answers at it.
    postgres.stop();
    PostgresAccountStore store(postgresAt(postgres.conninfo()));
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(store.passwordHash("anna"), server::StoreError);
    EXPECT_THROW(store.create("anna", "h"), server::StoreError);
    // The bound covers both failed calls together, so neither may sit out a long connection
    // timeout.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(1));
    ASSERT_TRUE(postgres.start()) << postgres.error();
    EXPECT_TRUE(store.create("anna", "h"));
    // Its connections broke with the restart: the next call connects anew and answers.
    postgres.stop();
    ASSERT_TRUE(postgres.start()) << postgres.error();
    EXPECT_EQ(store.passwordHash("anna"), "h");
}

class PostgresLeases : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sharedPostgres().running()) << sharedPostgres().error();
        // Leases last up to 30 seconds here, so without emptying, one test's hold on "anna" would
        // refuse the next test's.
        emptyPostgres(sharedPostgres().conninfo());
    }
    // A server's store, with leases of this length.
    static std::unique_ptr<PostgresAccountStore> server(std::chrono::milliseconds lease) {
        PostgresAccountStore::Settings s = postgresAt(sharedPostgres().conninfo());
        s.lease = lease;
        return std::make_unique<PostgresAccountStore>(s);
    }
};

TEST_F(PostgresLeases, OneServerHoldsAnAccountAndOnlyItsLatestHolderLetsGo) {
    const auto east = server(std::chrono::seconds(30));
    const auto west = server(std::chrono::seconds(30));
    EXPECT_TRUE(east->takeLease("anna", 1));
    EXPECT_FALSE(west->takeLease("ANNA", 5));
    // The number tells apart successive holders within one server. Holder 2 replaces 1, so a late
    // drop by 1 must not free the account under 2.
    EXPECT_TRUE(east->takeLease("anna", 2)) << "a lease of this server passes to the new holder";
    east->dropLease("anna", 1);
    EXPECT_FALSE(west->takeLease("anna", 5)) << "the earlier holder let go of nothing";
    // West passes the very number east's holder has, so a drop has to match the server as well as
    // the number.
    west->dropLease("anna", 2);
    EXPECT_FALSE(west->takeLease("anna", 5)) << "another server let go of nothing";
    east->dropLease("Anna", 2);
    EXPECT_TRUE(west->takeLease("anna", 5));
    EXPECT_TRUE(east->takeLease("ben", 3)) << "other accounts are free";
}

TEST_F(PostgresLeases, ALeaseRenewedHoldsAndOneNotRenewedRunsOutAsWhenItsServerDied) {
    const auto east = server(std::chrono::milliseconds(800));
    const auto west = server(std::chrono::seconds(30));
    ASSERT_TRUE(east->takeLease("anna", 1));
    // Six waits of 250 ms make 1500 ms, well past the 800 ms lease, while each single wait leaves
    // about 550 ms to spare for a slow machine.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_EQ(east->renewLeases({1}), std::vector<std::uint64_t>{1});
    }
    EXPECT_FALSE(west->takeLease("anna", 5)) << "renewed past its first length";
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(west->takeLease("anna", 5));
}

TEST_F(PostgresLeases, ARenewalTakesBackNoLeaseAnotherServerTookAndKeepsNoneOfAPlayerGone) {
    const auto east = server(std::chrono::milliseconds(500));
    const auto west = server(std::chrono::seconds(30));
    ASSERT_TRUE(east->takeLease("anna", 1));
    ASSERT_TRUE(east->takeLease("ben", 2));
    ASSERT_TRUE(east->takeLease("carl", 3));
    // Unrenewed past its length (the store away): anna's is taken by west, ben's by nobody.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    ASSERT_TRUE(west->takeLease("anna", 9));
    // carl has gone: not asked for, his lease is not renewed.
    EXPECT_EQ(east->renewLeases({1, 2}), std::vector<std::uint64_t>{2}) << "anna's is west's";
    EXPECT_FALSE(east->takeLease("anna", 4)) << "and stays so";
    // Two waits of 300 ms with a renewal between them: 600 ms exceeds the 500 ms length, so ben's
    // being refused to west below depends on the second renewal having counted.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(east->renewLeases({2}), std::vector<std::uint64_t>{2});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(west->takeLease("ben", 8)) << "ben's still east's, renewed";
    EXPECT_TRUE(west->takeLease("carl", 7)) << "carl's ran out";
}

TEST_F(PostgresLeases, AServerThatStopsLetsGoOfItsLeasesAtOnce) {
    auto east = server(std::chrono::seconds(30));
    const auto west = server(std::chrono::seconds(30));
    ASSERT_TRUE(east->takeLease("anna", 1));
    ASSERT_TRUE(east->takeLease("ben", 2));
    // Destroying the store is the server's stop. With 30 second leases, west can succeed right
    // away just because the destructor released them.
    east.reset();
    EXPECT_TRUE(west->takeLease("anna", 5));
    EXPECT_TRUE(west->takeLease("ben", 6));
}

TEST(AccountStoreOpening, TheLogShowsTheConnectionStringWithoutItsPassword) {
    const std::string shown =
        PostgresAccountStore::describe("host=db.example.org user=lobby password=s3cret dbname=q");
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    // The host must remain visible, so hiding the whole string would not pass.
    EXPECT_NE(shown.find("host=db.example.org"), std::string::npos) << shown;
    // The URI form carries the password between the colon and the @, with no password= key to look
    // for, so it needs its own check.
    EXPECT_EQ(PostgresAccountStore::describe("postgresql://lobby:s3cret@db/q").find("s3cret"),
              std::string::npos);
}

} // namespace
} // namespace servertest
