// Opening the SQLite file the stores share: its folder made if missing, created if new, and a
// writer's lock waited out for up to 2 s before a call fails; and the statements on it.
#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace server {

// Throws StoreError when the file cannot be opened.
sqlite3* openSqlite(const std::string& path);

struct SqliteStatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteStatementDeleter>;

// Throws StoreError, its text led by `what`, when SQLite refuses the statement.
SqliteStatement prepareSqlite(sqlite3* db, const char* what, const char* sql);

// The text is copied, so it need not outlive the statement's step.
void bindSqliteText(sqlite3_stmt* s, int index, const std::string& text);

} // namespace server
