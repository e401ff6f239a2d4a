/*
 * Opens an SQLite file into an owning handle or throws with SQLite's reason.
 */
#include "shell/ops/SqliteHandle.h"

#include <stdexcept>

namespace server {

SqliteHandle openSqliteHandle(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    // Owned before the check, since a failed open usually still yields a handle to close.
    SqliteHandle held(db);
    if (rc != SQLITE_OK) {
        throw std::runtime_error("cannot open " + path + ": " +
                                 (db != nullptr ? sqlite3_errmsg(db) : "out of memory"));
    }
    return held;
}

} // namespace server
