/*
 * Opens SQLite databases and prepares statements on them, turning SQLite's error codes into
 * StoreError. The caller owns the handle from openSqlite and closes it, after the statements made
 * on it are gone.
 */
#include "shell/accounts/SqliteOpen.h"

#include "logic/accounts/AccountStore.h"

#include <filesystem>
#include <system_error>

namespace server {

sqlite3* openSqlite(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // A bare name such as "accounts.db" has no folder part, so there is nothing to create.
    if (!folder.empty()) {
        // A failure here is left to the open below, which then reports it.
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite mostly hands out a handle even when opening fails; it holds the message and still
        // has to be closed.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StoreError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

SqliteStatement prepareSqlite(sqlite3* db, const char* what, const char* sql) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
        throw StoreError(std::string(what) + ": " + sqlite3_errmsg(db));
    }
    return SqliteStatement(s);
}

// Indexes start at 1, matching ?1 in the SQL.
void bindSqliteText(sqlite3_stmt* s, int index, const std::string& text) {
    sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

} // namespace server
