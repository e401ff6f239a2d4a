/*
 * Opens the SQLite file for reading and writing and hands back a connection that the caller must
 * close.
 */
#include "SqliteOpen.h"

#include "AccountStore.h"

#include <filesystem>
#include <system_error>

namespace server {

sqlite3* openSqlite(const std::string& path) {
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::error_code ignored;
        // A failure here is left to the open below, which then fails too and reports the path.
        std::filesystem::create_directories(folder, ignored);
    }
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite may hand out a connection even when opening fails; it holds the message, so it is
        // read before the close.
        const std::string why = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
        sqlite3_close(db);
        throw StoreError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db, 2000);
    return db;
}

} // namespace server
