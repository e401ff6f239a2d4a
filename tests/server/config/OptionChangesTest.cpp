// A reload's report of what changed: a connection string may hold a password, so the log says
// only that it changed, and the store's options wait for a restart.
#include "shell/config/OptionChanges.h"
#include "shell/config/CommandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(OptionChanges, APostgresqlConnectionStringChangedIsHiddenAndTakesARestart) {
    server::ServerOptions before;
    before.postgres = "host=a password=old";
    server::ServerOptions after = before;
    after.postgres = "host=b password=new";
    after.leaseS = 60;
    const auto changes = server::optionChanges(before, after);
    ASSERT_EQ(changes.size(), 2U);
    for (const auto& c : changes) {
        EXPECT_TRUE(c.needsRestart) << c.name;
        EXPECT_EQ((c.before + c.after).find("password"), std::string::npos) << c.name;
    }
    const server::ServerOptions kept = server::reloadable(before, after);
    EXPECT_EQ(kept.postgres, before.postgres);
    EXPECT_EQ(kept.leaseS, 30);
}

TEST(OptionChanges, TheMetricsListenerTakesARestartAndTheRunningOneStays) {
    server::ServerOptions before;
    ASSERT_TRUE(server::parseMetricsListen("9100", before));
    server::ServerOptions after = before;
    ASSERT_TRUE(server::parseMetricsListen("0.0.0.0:9200", after));
    const auto changes = server::optionChanges(before, after);
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_TRUE(changes[0].needsRestart);
    const server::ServerOptions kept = server::reloadable(before, after);
    EXPECT_EQ(kept.statusAddress, "127.0.0.1");
    EXPECT_EQ(kept.statusPort, 9100);
}

} // namespace
