// A reload by the option table: a live option takes its new value, one set up at start keeps
// the running value (with what was worked out from it) and says so in its log line, and a
// secret's values never reach the log.
#include "shell/config/OptionChanges.h"
#include "shell/config/CommandLine.h"
#include "shell/config/OptionTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <type_traits>
#include <variant>

namespace {

// What a host was told a reload does with each option; a row that loses its mark would make a
// reload claim a change it cannot make, or skip one it can.
const std::set<std::string> kRestartOnly = {"listen",
                                            "database",
                                            "hash-cost",
                                            "admin-socket",
                                            "role",
                                            "announce-listen",
                                            "announce-to",
                                            "expire-after-s",
                                            "announcements-per-minute",
                                            "open-announcing",
                                            "open-servers-per-address",
                                            "open-servers-per-24",
                                            "relay-threads",
                                            "pin-relay-threads",
                                            "public-host",
                                            "announce-secret-file",
                                            "announce-secret-env",
                                            "postgres",
                                            "postgres-password-file",
                                            "lease-s",
                                            "lease-renew-s",
                                            "ban-refresh-s",
                                            "metrics-listen"};
const std::set<std::string> kSecret = {"postgres"};

// after with the option's field changed to a value of its type the running one does not hold.
void changeField(const server::OptionSpec& spec, server::ServerOptions& o) {
    std::visit(
        [&o](auto field) {
            if constexpr (!std::is_same_v<decltype(field), server::ConfigFileOption>) {
                auto& value = o.*field;
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    value = value + 7;
                } else if constexpr (std::is_same_v<T, std::string>) {
                    value += "-changed password=hunter2";
                } else {
                    value.push_back("Other:other.example password=hunter2");
                }
            }
        },
        spec.field);
}

TEST(OptionChanges, EveryOptionIsLiveOrKeptForARestartAsTheTableSaysAndSecretsStayHidden) {
    std::set<std::string> restartSeen;
    std::set<std::string> secretSeen;
    for (const server::OptionSpec& spec : server::optionTable()) {
        const std::string name = server::longName(spec);
        if (std::holds_alternative<server::ConfigFileOption>(spec.field)) {
            continue;
        }
        const server::ServerOptions running;
        server::ServerOptions fresh = running;
        changeField(spec, fresh);
        const auto changes = server::optionChanges(running, fresh);
        ASSERT_EQ(changes.size(), 1U) << name;
        const server::OptionChange& c = changes[0];
        EXPECT_EQ(c.name, name);
        const std::string line = server::changeLine(c);
        const bool restart = kRestartOnly.count(name) != 0;
        EXPECT_EQ(c.needsRestart, restart) << line;
        EXPECT_EQ(line.find("(takes a restart; unchanged)") != std::string::npos, restart) << line;
        if (kSecret.count(name) != 0) {
            EXPECT_EQ(line,
                      "reload: " + name + ": (hidden) -> (hidden) (takes a restart; unchanged)");
            secretSeen.insert(name);
        } else {
            EXPECT_NE(line.find("-> "), std::string::npos) << line;
        }
        EXPECT_EQ(spec.secret, kSecret.count(name) != 0) << name;
        // What a reload puts in force: the fresh value when live, the running one otherwise.
        const server::ServerOptions applied = server::reloadable(running, fresh);
        EXPECT_TRUE(server::optionChanges(restart ? running : fresh, applied).empty()) << name;
        if (restart) {
            restartSeen.insert(name);
        }
    }
    EXPECT_EQ(restartSeen, kRestartOnly);
    EXPECT_EQ(secretSeen, kSecret);
}

TEST(OptionChanges, AChangedConnectionStringShowsNeitherPassword) {
    server::ServerOptions before;
    before.postgres = "host=a password=old";
    server::ServerOptions after = before;
    after.postgres = "host=b password=new";
    after.leaseS = 60;
    const auto changes = server::optionChanges(before, after);
    ASSERT_EQ(changes.size(), 2U);
    for (const auto& c : changes) {
        EXPECT_TRUE(c.needsRestart) << c.name;
        EXPECT_EQ(server::changeLine(c).find("password"), std::string::npos) << c.name;
    }
    const server::ServerOptions kept = server::reloadable(before, after);
    EXPECT_EQ(kept.postgres, before.postgres);
    EXPECT_EQ(kept.leaseS, 30);
}

// What the server worked out from an option's text stays with the text: a reload that keeps
// --listen keeps the address it listens on, not only the words.
TEST(OptionChanges, WhatIsWorkedOutFromARestartOptionStaysWithIt) {
    server::ServerOptions before;
    ASSERT_TRUE(server::parseMetricsListen("9100", before));
    before.listen = "127.0.0.1:10000";
    before.hashCostName = "minimal";
    before.hashCost = server::HashCost::minimal;
    before.roleName = "game";
    before.role = server::ServerOptions::Role::game;
    server::ServerOptions after;
    ASSERT_TRUE(server::parseMetricsListen("0.0.0.0:9200", after));
    after.listen = "0.0.0.0:10002";
    after.address = "0.0.0.0";
    after.port = 10002;
    const auto changes = server::optionChanges(before, after);
    EXPECT_EQ(changes.size(), 4U);
    for (const auto& c : changes) {
        EXPECT_TRUE(c.needsRestart) << c.name;
    }
    const server::ServerOptions kept = server::reloadable(before, after);
    EXPECT_EQ(kept.statusAddress, "127.0.0.1");
    EXPECT_EQ(kept.statusPort, 9100);
    EXPECT_EQ(kept.address, "127.0.0.1");
    EXPECT_EQ(kept.port, 10000);
    EXPECT_EQ(kept.hashCost, server::HashCost::minimal);
    EXPECT_EQ(kept.role, server::ServerOptions::Role::game);
}

TEST(OptionChanges, AnOverriddenKeyIsToldOnceWhenItFirstAppears) {
    server::ServerOptions start;
    start.overridden = {"pace-ms"};
    const auto first = server::overrideLines(server::ServerOptions{}, start);
    ASSERT_EQ(first.size(), 1U);
    EXPECT_NE(first[0].find("pace-ms"), std::string::npos);
    server::ServerOptions reloaded;
    reloaded.overridden = {"pace-ms", "name"};
    const auto again = server::overrideLines(start, reloaded);
    ASSERT_EQ(again.size(), 1U);
    EXPECT_NE(again[0].find("name"), std::string::npos);
}

} // namespace
