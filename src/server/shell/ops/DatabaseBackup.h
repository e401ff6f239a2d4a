// A consistent copy of the SQLite accounts database while the server goes on using it, through
// SQLite's online backup: readers and writers of the server wait at most a moment.
#pragma once

#include <string>

namespace server {

// Copies from into to (written beside it first, then renamed into place, mode 0600). When to
// is a folder (or ends in "/", a folder made when missing), the copy is accounts-YYYYMMDD-HHMMSS.db
// inside it and only the newest keep such copies stay (0: all). Returns the copy's path; throws
// std::runtime_error with the reason.
std::string backupDatabase(const std::string& from, const std::string& to, int keep = 0);

} // namespace server
