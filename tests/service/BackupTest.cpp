// quorbel-lobby-server backup while the server takes logins and account creations: the copy is a
// sound database with every account acknowledged before it began.
#include "Service.h"

#include "LobbyClient.h"
#include "MessageCatalogue.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace servicetest {
namespace {

using Clock = std::chrono::steady_clock;

// What a test needs to know of a database file. Both fields stay empty if the file cannot be
// opened, and an empty integrity fails the comparison with "ok".
struct Copy {
    std::string integrity;
    std::set<std::string> names;
};

Copy readCopy(const std::string& path) {
    Copy c;
    sqlite3* db = nullptr;
    // Read-only, so that a missing file is an error and is not created by looking at it.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite usually hands out a handle even when opening fails, and it has to be closed all
        // the same.
        sqlite3_close(db);
        return c;
    }
    // Runs one statement and passes the first column of each row to take. The text belongs to
    // SQLite and lasts only until the next step, so take has to copy it. If the statement cannot
    // be prepared, s stays null, which sqlite3_finalize accepts.
    const auto each = [db](const char* sql, auto take) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK) {
            while (sqlite3_step(s) == SQLITE_ROW) {
                take(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
            }
        }
        sqlite3_finalize(s);
    };
    // A sound database gives the single row "ok"; otherwise there are rows describing the
    // problems. Joining them means that anything but that one row differs from "ok".
    each("PRAGMA integrity_check", [&](const char* t) { c.integrity += t ? t : ""; });
    each("SELECT name FROM accounts", [&](const char* t) { c.names.insert(t ? t : ""); });
    sqlite3_close(db);
    return c;
}

TEST(Backup, CopyTakenDuringLoginsHoldsEveryAcknowledgedAccount) {
    Service service;
    // Real hashing, so that the creations and logins are still going on during the copy.
    ASSERT_TRUE(service.start({"--hash-cost", "interactive"}));
    std::mutex m;
    std::vector<std::pair<std::string, Clock::time_point>> acknowledged;
    std::atomic<int> failures{0};
    std::vector<std::thread> players;
    for (int i = 0; i < 20; ++i) {
        players.emplace_back([&, i] {
            const std::string name = "backup" + std::to_string(i);
            // Spread over addresses: one may hold 16 connections.
            support::LobbyClient p(service.port(), "127.0.3." + std::to_string(2 + i % 4));
            if (!p.greet()) {
                ++failures;
                return;
            }
            p.send(messages::accountRequest(name, "pw1"));
            if (!p.readPast(messages::accountReply(true), 20000)) {
                ++failures;
                return;
            }
            {
                std::lock_guard lock(m);
                acknowledged.emplace_back(name, Clock::now());
            }
            p.send(messages::loginRequest(name, "pw1"));
            if (!p.readPast(messages::loginReply(true), 20000)) {
                ++failures;
            }
        });
    }
    // Once a few are in, while the rest are still hashing.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
        std::lock_guard lock(m);
        if (acknowledged.size() >= 8) {
            break;
        }
    }
    const std::string copyPath = service.folder() + "/copy.db";
    const auto began = Clock::now();
    const auto result = runServerProgram({"backup", "--database", service.database(), copyPath});
    for (auto& t : players) {
        t.join();
    }
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(failures.load(), 0);

    const Copy copy = readCopy(copyPath);
    EXPECT_EQ(copy.integrity, "ok");
    int before = 0;
    for (const auto& [name, at] : acknowledged) {
        if (at < began) {
            ++before;
            EXPECT_EQ(copy.names.count(name), 1u) << name << " was acknowledged before the copy";
        }
    }
    EXPECT_GE(before, 8);
    std::printf("%d acknowledged before the copy, %zu in it, of 20\n", before, copy.names.size());
}

TEST(Backup, IntoAFolderKeepsTheNewestCopies) {
    Service service;
    ASSERT_TRUE(service.start());
    // Made by the first copy: the name ends in "/".
    const std::string folder = service.folder() + "/backups";
    // The host's own files beside the copies, however alike their names, are never pruned.
    const std::vector<std::string> hostsOwn = {"accounts-2019-manual.db",
                                               "accounts-20190101-000000.000.db.old",
                                               "accounts-x0190101-000000.000.db", "notes.txt"};
    for (int i = 0; i < 4; ++i) {
        const auto r = runServerProgram(
            {"backup", "--database", service.database(), "--keep", "2", folder + "/"});
        ASSERT_EQ(r.exitCode, 0) << r.output;
        if (i == 0) {
            for (const std::string& name : hostsOwn) {
                std::ofstream(folder + "/" + name) << "the host's";
            }
        }
    }
    int copies = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        if (std::find(hostsOwn.begin(), hostsOwn.end(), name) != hostsOwn.end()) {
            continue;
        }
        EXPECT_EQ(readCopy(e.path().string()).integrity, "ok") << e.path();
        ++copies;
    }
    EXPECT_EQ(copies, 2);
    for (const std::string& name : hostsOwn) {
        EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
    }
}

// A copy renamed over the running server's file would leave it writing to a file nobody sees:
// the same file by any path, by a link, or its journal, is refused, and the server goes on.
TEST(Backup, OntoTheLiveDatabaseIsRefusedAndTheServerGoesOn) {
    Service service;
    ASSERT_TRUE(service.start());
    const std::string live = service.database();
    const std::string symlink = service.folder() + "/link.db";
    const std::string hardlink = service.server().folder() + "/hard.db";
    std::filesystem::create_symlink(live, symlink);
    std::filesystem::create_hard_link(live, hardlink);
    const std::string folder = std::filesystem::path(live).parent_path().string();
    const std::string roundabout =
        folder + "/../" + std::filesystem::path(folder).filename().string() + "/./accounts.db";
    for (const std::string& target : {live, symlink, hardlink, roundabout, live + "-wal"}) {
        const auto r = runServerProgram({"backup", "--database", live, target});
        EXPECT_EQ(r.exitCode, 1) << target << ": " << r.output;
        EXPECT_NE(r.output.find("the live database"), std::string::npos) << r.output;
    }
    support::LobbyClient p(service.port());
    ASSERT_TRUE(p.greet());
    p.send(messages::accountRequest("after", "pw1"));
    EXPECT_TRUE(p.readPast(messages::accountReply(true), 10000));
}

// No server is started here; the service only lends its folder.
TEST(Backup, AMissingDatabaseIsAnErrorAndMakesNothing) {
    Service service;
    const std::string missing = service.folder() + "/none.db";
    const auto r = runServerProgram({"backup", "--database", missing, service.folder() + "/c.db"});
    EXPECT_EQ(r.exitCode, 1);
    // SQLite creates a missing database when it is opened in the default way, so the source is
    // checked as well as the copy.
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_FALSE(std::filesystem::exists(service.folder() + "/c.db"));
}

// With the accounts in PostgreSQL, given on the command line or in the configuration file the
// backup unit reads, there is nothing here to copy: a refusal of its own that names pg_dump.
TEST(Backup, WithPostgresqlItRefusesAndPointsAtPgDump) {
    Service service;
    service.writeFile("quorbel-lobby-server.conf",
                      "postgres = \"host=/nonexistent dbname=lobby\"\n");
    const std::string copy = service.folder() + "/c.db";
    const std::vector<std::string> ways[] = {
        {"--postgres", "host=/nonexistent dbname=lobby"},
        {"--config", service.folder() + "/quorbel-lobby-server.conf"},
    };
    for (const auto& way : ways) {
        std::vector<std::string> args = {"backup", copy};
        args.insert(args.end(), way.begin(), way.end());
        const auto r = runServerProgram(args);
        EXPECT_EQ(r.exitCode, 3) << way[0] << ": " << r.output;
        EXPECT_NE(r.output.find("pg_dump"), std::string::npos) << r.output;
        EXPECT_FALSE(std::filesystem::exists(copy));
    }
}

} // namespace
} // namespace servicetest
