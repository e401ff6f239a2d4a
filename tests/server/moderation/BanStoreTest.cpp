// Bans in each store: they outlive the store, expired ones are not in force, the two kinds of
// one key are two bans, and keys are bound, never spliced into SQL. PostgreSQL runs for real,
// started by the test.
#include "BothStores.h"
#include "SharedPostgres.h"
#include "shell/accounts/SqliteAccountStore.h"
#include "shell/moderation/PostgresBanStore.h"
#include "shell/moderation/SqliteBanStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <thread>
#include <unistd.h>

namespace servertest {

namespace {

using server::Ban;
using server::BanStore;

std::map<std::pair<Ban::Kind, std::string>, std::optional<std::int64_t>>
byKey(const std::vector<Ban>& bans) {
    std::map<std::pair<Ban::Kind, std::string>, std::optional<std::int64_t>> out;
    for (const Ban& b : bans) {
        out[{b.kind, b.key}] = b.until;
    }
    return out;
}

class BanStoreTest : public BothStores {
protected:
    BanStoreTest() : BothStores("lobby-bans-test-") {}

    // A store on this test's data: the same bans each time; beside an account store, as the
    // server has it.
    std::unique_ptr<BanStore> open() {
        if (onPostgres()) {
            return std::make_unique<server::PostgresBanStore>(
                postgresAt(sharedPostgres().conninfo()));
        }
        const std::string path = (folder_ / "accounts.db").string();
        server::SqliteAccountStore accounts(path);
        return std::make_unique<server::SqliteBanStore>(path);
    }
};

TEST_P(BanStoreTest, BansOutliveTheStoreAndExpire) {
    const std::int64_t now = 1'000'000;
    {
        const auto bans = open();
        bans->put({Ban::Kind::account, "bob", std::nullopt});
        bans->put({Ban::Kind::address, "bob", now + 60});
        bans->put({Ban::Kind::address, "10.0.0.1", now - 1});
        // A second ban of the same key replaces the first, also one until lifted.
        bans->put({Ban::Kind::account, "eve", now + 5});
        bans->put({Ban::Kind::account, "eve", now + 50});
        bans->put({Ban::Kind::address, "::1", now + 5});
        bans->put({Ban::Kind::address, "::1", std::nullopt});
    }
    const auto bans = open();
    const auto held = byKey(bans->bans(now));
    ASSERT_EQ(held.size(), 4u);
    EXPECT_EQ(held.at({Ban::Kind::account, "bob"}), std::nullopt);
    EXPECT_EQ(held.at({Ban::Kind::address, "bob"}), now + 60);
    EXPECT_EQ(held.at({Ban::Kind::account, "eve"}), now + 50);
    EXPECT_EQ(held.at({Ban::Kind::address, "::1"}), std::nullopt);

    EXPECT_TRUE(bans->remove(Ban::Kind::account, "bob"));
    EXPECT_FALSE(bans->remove(Ban::Kind::account, "bob"));
    EXPECT_EQ(bans->bans(now).size(), 3u);
    EXPECT_EQ(bans->bans(now + 60).size(), 1u) << "only the ones until lifted";
}

TEST_P(BanStoreTest, KeysThatLookLikeSqlAreKeysLikeAnother) {
    const auto bans = open();
    bans->put({Ban::Kind::account, "anna", std::nullopt});
    const std::string keys[] = {"x'); DELETE FROM bans; --", "b' OR '1'='1", "%_*"};
    for (const std::string& k : keys) {
        bans->put({Ban::Kind::account, k, 7});
    }
    const auto held = byKey(bans->bans(0));
    ASSERT_EQ(held.size(), 4u);
    for (const std::string& k : keys) {
        EXPECT_EQ(held.at({Ban::Kind::account, k}), 7) << k;
    }
    EXPECT_FALSE(bans->remove(Ban::Kind::account, "%")) << "no pattern matching";
    EXPECT_FALSE(bans->remove(Ban::Kind::account, "nobody' OR '1'='1"));
    EXPECT_TRUE(bans->remove(Ban::Kind::account, "b' OR '1'='1"));
    EXPECT_EQ(bans->bans(0).size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Stores, BanStoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Servers that start at once on an empty database each make the table: none may fail.
TEST(PostgresBanStore, StoresStartingAtOnceOnAnEmptyDatabaseAllWork) {
    ASSERT_TRUE(sharedPostgres().running()) << sharedPostgres().error();
    emptyPostgres(sharedPostgres().conninfo());
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([t] {
            server::PostgresAccountStore accounts(postgresAt(sharedPostgres().conninfo()));
            server::PostgresBanStore bans(postgresAt(sharedPostgres().conninfo()));
            EXPECT_NO_THROW(bans.put({Ban::Kind::account, "p" + std::to_string(t), std::nullopt}));
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    server::PostgresBanStore bans(postgresAt(sharedPostgres().conninfo()));
    EXPECT_EQ(bans.bans(0).size(), 6u);
}

// Away, each call says so at once; back, the next call works on a new connection.
TEST(PostgresBanStore, ADatabaseAwayThrowsAndTheStoreWorksOnceItIsBack) {
    auto& postgres = sharedPostgres();
    ASSERT_TRUE(postgres.running()) << postgres.error();
    emptyPostgres(postgres.conninfo());
    server::PostgresBanStore bans(postgresAt(postgres.conninfo()));
    bans.put({Ban::Kind::address, "10.0.0.1", std::nullopt});
    postgres.stop();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_THROW(bans.bans(0), server::StoreError);
    EXPECT_THROW(bans.put({Ban::Kind::account, "bob", std::nullopt}), server::StoreError);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ASSERT_TRUE(postgres.start()) << postgres.error();
    EXPECT_TRUE(bans.remove(Ban::Kind::address, "10.0.0.1"));
    EXPECT_TRUE(bans.bans(0).empty());
}

} // namespace

} // namespace servertest
