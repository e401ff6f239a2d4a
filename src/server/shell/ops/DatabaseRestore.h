// Putting a backup copy back in place of the SQLite accounts database, while no server uses it.
#pragma once

#include <string>

namespace server {

// Checks copy (SQLite's integrity_check), then installs it as database in one rename, with the
// owner and mode of the file it replaces (of its folder, the mode without execute bits, when
// there is none), and removes the old file's journal. Throws std::runtime_error with the
// reason, leaving database as it was.
void restoreDatabase(const std::string& copy, const std::string& database);

} // namespace server
