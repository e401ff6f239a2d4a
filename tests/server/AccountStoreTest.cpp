// The accounts table on its own: names are bound, never spliced into SQL, so any text is a
// name like another; names are one account whatever their case; accounts outlive the store.
#include "SqliteAccountStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using server::SqliteAccountStore;

class AccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep tests that run at the same time apart. Leftovers of an
        // earlier run under the same name are removed before the test.
        folder_ = std::filesystem::temp_directory_path() /
                  ("lobby-store-test-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    // In a folder not made yet: the store makes it.
    std::string path() const { return (folder_ / "sub" / "accounts.db").string(); }

private:
    std::filesystem::path folder_;
};

TEST_F(AccountStoreTest, TextThatLooksLikeSqlIsStoredAndFoundAsItIsAndHarmsNoOtherAccount) {
    SqliteAccountStore store(path());
    ASSERT_TRUE(store.create("anna", "hash-of-anna"));
    // The name with a NUL gives its length, 3 + 1 + 6 = 10, because the literal alone would end at
    // the NUL.
    const std::string names[] = {
        "a';DROP TABLE accounts;--",
        "x'); DELETE FROM accounts; --",
        "bob' OR '1'='1",
        "\"; UPDATE accounts SET password_hash='p'; --",
        std::string("nul\0inside", 10),
        "%_*",
    };
    // Each name gets a hash of its own, so a look-up that found the wrong row would show.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_TRUE(store.create(names[i], "hash" + std::to_string(i))) << names[i];
    }
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(store.passwordHash(names[i]), "hash" + std::to_string(i)) << names[i];
    }
    EXPECT_EQ(store.passwordHash("anna"), "hash-of-anna");
    // A longer name beginning with bob is stored, but bob is not. A name without an account gives
    // an empty result.
    EXPECT_FALSE(store.passwordHash("bob"));
    EXPECT_FALSE(store.passwordHash("nobody' OR '1'='1")) << "no row for a condition";
    EXPECT_FALSE(store.passwordHash("%")) << "no pattern matching";
    EXPECT_FALSE(store.passwordHash("nul")) << "the bytes after a NUL count";
}

TEST_F(AccountStoreTest, ANameIsOneAccountWhateverItsCaseAndAccountsOutliveTheStore) {
    {
        SqliteAccountStore store(path());
        EXPECT_TRUE(store.create("Anna", "h1"));
        // A taken name is refused and the stored hash stays as it was, as the look-up after these
        // confirms.
        EXPECT_FALSE(store.create("anna", "h2"));
        EXPECT_FALSE(store.create("ANNA", "h3"));
        EXPECT_EQ(store.passwordHash("aNNa"), "h1");
    }
    // The first store is closed by now, so what is found comes from the file, and the case rule
    // must still hold there.
    SqliteAccountStore reopened(path());
    EXPECT_EQ(reopened.passwordHash("anna"), "h1");
    EXPECT_FALSE(reopened.create("anNA", "h4"));
    EXPECT_TRUE(reopened.create("ben", "h5"));
}

TEST_F(AccountStoreTest, AStoreThatCannotBeOpenedSaysSo) {
    // No folder can be made under /proc, so the constructor itself has to throw.
    EXPECT_THROW(SqliteAccountStore("/proc/no-such-place/accounts.db"), server::StoreError);
}

} // namespace
