#include "shell/ops/DatabaseBackup.h"
#include "shell/ops/SqliteHandle.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

namespace server {

namespace {

namespace fs = std::filesystem;

using Database = SqliteHandle;

// Milliseconds too, so that copies made within one second do not replace each other.
std::string datedName() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char name[64];
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &utc);
    std::snprintf(name, sizeof name, "accounts-%s.%03d.db", stamp, static_cast<int>(ms));
    return name;
}

// Exactly the names datedName() writes, "accounts-YYYYMMDD-HHMMSS.mmm.db": a host's own files
// beside them ("accounts-2019-manual.db") are never pruned.
bool isDatedName(const std::string& name) {
    static constexpr std::string_view shape = "accounts-########-######.###.db";
    if (name.size() != shape.size()) {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == '#' ? !digit : name[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

void prune(const fs::path& folder, int keep) {
    std::vector<fs::path> copies;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && isDatedName(name)) {
            copies.push_back(entry.path());
        }
    }
    // The dated names sort by time.
    std::sort(copies.begin(), copies.end());
    for (std::size_t i = 0; i + static_cast<std::size_t>(keep) < copies.size(); ++i) {
        fs::remove(copies[i]);
    }
}

} // namespace

std::string backupDatabase(const std::string& from, const std::string& to, int keep) {
    std::error_code ec;
    // A name ending in "/" is a folder, made when missing.
    if (!to.empty() && to.back() == '/' && !fs::is_directory(to, ec)) {
        fs::create_directories(to, ec);
        fs::permissions(to, fs::perms::owner_all, ec);
    }
    const bool intoFolder = fs::is_directory(to, ec);
    const fs::path target = intoFolder ? fs::path(to) / datedName() : fs::path(to);
    const fs::path partial = target.string() + ".partial-" + std::to_string(::getpid());
    // A copy renamed over the live database (or a link to it, or its journal) would leave the
    // running server writing to a file nobody sees, and failing.
    for (const char* beside : {"", "-wal", "-shm", "-journal"}) {
        const fs::path live = from + beside;
        std::error_code e1;
        std::error_code e2;
        std::error_code e3;
        const bool sameFile = fs::equivalent(target, live, e1);
        const fs::path a = fs::weakly_canonical(target, e2);
        const fs::path b = fs::weakly_canonical(live, e3);
        if ((!e1 && sameFile) || (!e2 && !e3 && a == b)) {
            throw std::runtime_error("refusing to back up " + from + " onto " + live.string() +
                                     ", the live database");
        }
    }

    // Read-only: a wrong path must not leave an empty database behind.
    Database source = openSqliteHandle(from, SQLITE_OPEN_READONLY);
    fs::remove(partial, ec);
    {
        const mode_t old = ::umask(0077);
        Database copy =
            openSqliteHandle(partial.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ::umask(old);
        sqlite3_backup* b = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
        if (b == nullptr) {
            const std::string why = sqlite3_errmsg(copy.get());
            copy.reset();
            fs::remove(partial, ec);
            throw std::runtime_error("backup: " + why);
        }
        // One step copies every page under one read lock, so the copy is of one moment; a
        // writer holding the database makes it wait and try again.
        int rc = SQLITE_OK;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (std::chrono::steady_clock::now() > deadline) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        sqlite3_backup_finish(b);
        if (rc != SQLITE_DONE) {
            const std::string why = sqlite3_errstr(rc);
            copy.reset();
            fs::remove(partial, ec);
            throw std::runtime_error("backup of " + from + ": " + why);
        }
    }
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    }
    if (intoFolder && keep > 0) {
        prune(to, keep);
    }
    return target.string();
}

} // namespace server
