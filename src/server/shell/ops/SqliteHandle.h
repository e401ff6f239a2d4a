// An SQLite file opened as given, for the backup and the restore: unlike the stores' opening,
// no folder is made, nothing is waited out and no mode is implied.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace server {

struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

// flags: as sqlite3_open_v2 takes them. Throws std::runtime_error when the file cannot be opened.
SqliteHandle openSqliteHandle(const std::string& path, int flags);

} // namespace server
