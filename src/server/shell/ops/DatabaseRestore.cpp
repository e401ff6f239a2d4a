/*
 * Puts a checked copy in the place of the accounts database. The new file is built under a
 * temporary name beside the old one, given its owner and mode while still empty, filled, synced
 * and then renamed over it. An existing database stays locked exclusively throughout, and errors
 * reach the caller as exceptions.
 */
#include "shell/ops/DatabaseRestore.h"

#include "shell/ops/DatabaseLock.h"
#include "shell/ops/SqliteHandle.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>

namespace server {

namespace {

namespace fs = std::filesystem;

using Database = SqliteHandle;

// Runs before anything is locked or written. SQLite answers a sound file with the single row "ok"
// and a damaged one with rows of findings, the first of which goes into the message; when no row
// comes at all, the connection's error text takes its place.
void checkIntegrity(const std::string& copy) {
    std::error_code ec;
    if (!fs::is_regular_file(copy, ec)) {
        throw std::runtime_error(copy + " is no file");
    }
    const Database db = openSqliteHandle(copy, SQLITE_OPEN_READONLY);
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &raw, nullptr) != SQLITE_OK) {
        throw std::runtime_error(copy + " is no sound database: " + sqlite3_errmsg(db.get()));
    }
    // Declared after db, so the statement is finalized before the connection closes, also when the
    // check throws.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> check(raw, sqlite3_finalize);
    const int rc = sqlite3_step(raw);
    const auto* first = rc == SQLITE_ROW ? sqlite3_column_text(raw, 0) : nullptr;
    const std::string verdict = first != nullptr ? reinterpret_cast<const char*>(first)
                                                 : std::string(sqlite3_errmsg(db.get()));
    if (verdict != "ok") {
        throw std::runtime_error(copy + " is no sound database: " + verdict);
    }
}

// The copy's bytes through SQLite's backup, so that a copy in WAL mode comes whole.
void copyInto(const std::string& copy, const std::string& to) {
    const Database from = openSqliteHandle(copy, SQLITE_OPEN_READONLY);
    // Without SQLITE_OPEN_CREATE: the file must be the one already made with the right owner and
    // mode. Empty, it counts as an empty database.
    const Database into = openSqliteHandle(to, SQLITE_OPEN_READWRITE);
    sqlite3_backup* b = sqlite3_backup_init(into.get(), "main", from.get(), "main");
    if (b == nullptr) {
        throw std::runtime_error(std::string("cannot copy: ") + sqlite3_errmsg(into.get()));
    }
    // All pages in one step, with no second try: a busy copy is a failure too.
    const int rc = sqlite3_backup_step(b, -1);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) {
        throw std::runtime_error(std::string("cannot copy: ") + sqlite3_errstr(rc));
    }
}

// A read-only descriptor is enough for fsync and lets the same code serve a folder.
void syncPath(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

void restoreDatabase(const std::string& copy, const std::string& database) {
    checkIntegrity(copy);
    const fs::path target(database);
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    struct stat owner {};
    std::optional<DatabaseLock> held;
    if (::stat(database.c_str(), &owner) == 0) {
        // Held to the end of the function, past the rename; throws when a server has its shared
        // lock on the file.
        held.emplace(database, true);
        owner.st_mode &= 07777;
    } else if (::stat(folder.c_str(), &owner) == 0) {
        // With no database yet, the folder lends its owner and its mode without the execute bits:
        // 0750 gives 0640.
        owner.st_mode &= 0666;
    } else {
        throw std::runtime_error("no folder " + folder.string() + " for " + database);
    }
    const std::string temporary = database + ".restoring";
    ::unlink(temporary.c_str());
    // O_EXCL insists on a new file, so a link put at that name is not followed.
    const int fd = ::open(temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("cannot write " + temporary + ": " + std::strerror(errno));
    }
    const auto fail = [&](const std::string& why) {
        ::unlink(temporary.c_str());
        throw std::runtime_error(why);
    };
    // Owner first: a mode that lets others read must not come before the right owner.
    if ((::fchown(fd, owner.st_uid, owner.st_gid) != 0 &&
         (::geteuid() != owner.st_uid || ::getegid() != owner.st_gid)) ||
        ::fchmod(fd, owner.st_mode) != 0) {
        // Reached after a failed fchown only if this process does not already have the wanted
        // owner and group. The error is saved because close may change errno.
        const int error = errno;
        ::close(fd);
        fail("cannot give " + temporary + " the owner and mode of " + database + ": " +
             std::strerror(error));
    }
    ::close(fd);
    try {
        copyInto(copy, temporary);
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // The contents must be on disk before the rename, or a power cut could leave the database's
    // name on an incomplete file.
    syncPath(temporary);
    // The old file's journal would be played into the new one at its next opening.
    for (const char* journal : {"-wal", "-shm", "-journal"}) {
        ::unlink((database + journal).c_str());
    }
    if (::rename(temporary.c_str(), database.c_str()) != 0) {
        fail("cannot replace " + database + ": " + std::strerror(errno));
    }
    // The rename is a change to the folder, which needs a sync of its own to last.
    syncPath(folder.string());
}

} // namespace server
