// Opening the SQLite file the stores share: its folder made if missing, created if new, and a
// writer's lock waited out for up to 2 s before a call fails.
#pragma once

#include <sqlite3.h>

#include <string>

namespace server {

// Throws StoreError when the file cannot be opened.
sqlite3* openSqlite(const std::string& path);

} // namespace server
