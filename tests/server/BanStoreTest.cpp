// Bans in the accounts database: they outlive the store, expired ones are not in force, and
// the two kinds of one key are two bans.
#include "SqliteAccountStore.h"
#include "SqliteBanStore.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using server::Ban;

TEST(BanStore, BansOutliveTheStoreAndExpire) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("lobby-bans-test-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    const std::string path = (folder / "accounts.db").string();
    const std::int64_t now = 1'000'000;
    {
        server::SqliteAccountStore accounts(path);
        server::SqliteBanStore bans(path);
        bans.put({Ban::Kind::account, "bob", std::nullopt});
        bans.put({Ban::Kind::address, "bob", now + 60});
        bans.put({Ban::Kind::address, "10.0.0.1", now - 1});
        // A second ban of the same key replaces the first.
        bans.put({Ban::Kind::account, "eve", now + 5});
        bans.put({Ban::Kind::account, "eve", now + 50});
    }
    server::SqliteBanStore bans(path);
    auto held = bans.bans(now);
    ASSERT_EQ(held.size(), 3u);
    std::map<std::pair<Ban::Kind, std::string>, std::optional<std::int64_t>> byKey;
    for (const Ban& b : held) {
        byKey[{b.kind, b.key}] = b.until;
    }
    EXPECT_EQ(byKey.at({Ban::Kind::account, "bob"}), std::nullopt);
    EXPECT_EQ(byKey.at({Ban::Kind::address, "bob"}), now + 60);
    EXPECT_EQ(byKey.at({Ban::Kind::account, "eve"}), now + 50);

    EXPECT_TRUE(bans.remove(Ban::Kind::account, "bob"));
    EXPECT_FALSE(bans.remove(Ban::Kind::account, "bob"));
    EXPECT_EQ(bans.bans(now).size(), 2u);
    EXPECT_EQ(bans.bans(now + 60).size(), 0u);
    std::filesystem::remove_all(folder);
}

} // namespace
