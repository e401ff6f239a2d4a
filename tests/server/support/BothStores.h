// Store tests that run once on SQLite and once on PostgreSQL: each test starts on an empty
// database of its kind, a folder of its own for SQLite or emptied tables in the shared server.
#pragma once

#include "SharedPostgres.h"
#include "shell/accounts/PostgresAccountStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace servertest {

inline server::PostgresAccountStore::Settings postgresAt(const std::string& conninfo) {
    server::PostgresAccountStore::Settings s;
    s.conninfo = conninfo;
    return s;
}

class BothStores : public ::testing::TestWithParam<std::string> {
protected:
    // folderPrefix names this suite's SQLite folders.
    explicit BothStores(std::string folderPrefix) : folderPrefix_(std::move(folderPrefix)) {}

    bool onPostgres() const { return GetParam() == "postgresql"; }

    void SetUp() override {
        if (onPostgres()) {
            ASSERT_TRUE(sharedPostgres().running()) << sharedPostgres().error();
            emptyPostgres(sharedPostgres().conninfo());
            return;
        }
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(test.begin(), test.end(), '/', '-');
        folder_ = std::filesystem::temp_directory_path() /
                  (folderPrefix_ + std::to_string(::getpid()) + "-" + test);
        std::filesystem::remove_all(folder_);
    }
    void TearDown() override {
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    std::filesystem::path folder_;

private:
    std::string folderPrefix_;
};

} // namespace servertest
