// The bans read again on a worker: a store that does not answer holds up nothing on the loop,
// one that fails leaves the list read last in force, and a read that crossed a moderator's
// change on this server is made again instead of undoing it.
#include "shell/moderation/BanRefresh.h"
#include "logic/accounts/AccountStore.h"
#include "shell/sessions/PoolWorkers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace servertest {
namespace {

using server::Ban;
using namespace std::chrono_literals;

// A store whose reads wait at a gate and answer with what it held when they began.
class GatedStore : public server::BanStore {
public:
    std::vector<Ban> bans(std::int64_t) override {
        std::unique_lock lock(mutex_);
        const std::vector<Ban> held = stored_;
        ++reads_;
        gate_.wait(lock, [this] { return open_; });
        if (fail_) {
            throw server::StoreError("bans: away");
        }
        return held;
    }
    void put(const Ban& ban) override {
        std::lock_guard lock(mutex_);
        stored_.push_back(ban);
    }
    bool remove(Ban::Kind, const std::string&) override { return false; }

    void close() { set(false, fail_); }
    void open(bool failing = false) { set(true, failing); }
    int reads() {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    void set(bool open, bool failing) {
        {
            std::lock_guard lock(mutex_);
            open_ = open;
            fail_ = failing;
        }
        gate_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable gate_;
    std::vector<Ban> stored_;
    int reads_ = 0;
    bool open_ = true;
    bool fail_ = false;
};

class BanRefreshTest : public ::testing::Test {
protected:
    ~BanRefreshTest() override {
        store.open();
        workers.join();
    }
    // Runs the loop until pred holds, for 3 s at most.
    bool runUntil(const std::function<bool()>& pred) {
        const auto deadline = std::chrono::steady_clock::now() + 3s;
        while (!pred() && std::chrono::steady_clock::now() < deadline) {
            loop.run_for(5ms);
        }
        return pred();
    }

    GatedStore store;
    server::BanList list;
    asio::io_context loop;
    asio::executor_work_guard<asio::io_context::executor_type> busy{loop.get_executor()};
    server::PoolWorkers workers{loop, 1};
    int landed = 0;
    server::BanRefresh refresh{loop, list, store, workers, 0s, [this] { ++landed; }};
};

TEST_F(BanRefreshTest, AStoreThatDoesNotAnswerHoldsUpNoLoopAndOneThatFailsKeepsTheList) {
    list.put({Ban::Kind::account, "old", std::nullopt});
    store.close();
    std::optional<std::string> heard;
    refresh.now([&](const std::string& error) { heard = error; });
    bool ticked = false;
    asio::steady_timer tick(loop, 20ms);
    tick.async_wait([&](const asio::error_code&) { ticked = true; });
    ASSERT_TRUE(runUntil([&] { return ticked && store.reads() == 1; }))
        << "the loop waited for the store";
    EXPECT_FALSE(heard);

    store.open(true);
    ASSERT_TRUE(runUntil([&] { return heard.has_value(); }));
    EXPECT_NE(heard->find("away"), std::string::npos);
    EXPECT_EQ(landed, 0);
    EXPECT_TRUE(list.bannedName("old", 0)) << "the list read last stays in force";

    // Back: the next read replaces the list.
    heard.reset();
    store.open();
    refresh.now([&](const std::string& error) { heard = error; });
    ASSERT_TRUE(runUntil([&] { return heard.has_value(); }));
    EXPECT_EQ(*heard, "");
    EXPECT_EQ(landed, 1);
    EXPECT_FALSE(list.bannedName("old", 0));
}

TEST_F(BanRefreshTest, AReadThatCrossedABanMadeHereIsMadeAgainAndKeepsIt) {
    store.close();
    bool done = false;
    refresh.now([&](const std::string&) { done = true; });
    ASSERT_TRUE(runUntil([&] { return store.reads() == 1; }));
    // A moderator's ban meanwhile, as it lands: stored, then in the list.
    const Ban bob{Ban::Kind::account, "bob", std::nullopt};
    store.put(bob);
    list.put(bob);
    store.open();
    ASSERT_TRUE(runUntil([&] { return done; }));
    EXPECT_EQ(store.reads(), 2);
    EXPECT_TRUE(list.bannedName("bob", 0)) << "a read from before the ban undid it";
}

} // namespace
} // namespace servertest
