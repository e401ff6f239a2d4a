// The mark of a server using the SQLite accounts file: a shared lock on it for as long as the
// server runs, which restore asks for exclusively, so that it never replaces a file in use.
#pragma once

#include <string>

namespace server {

class DatabaseLock {
public:
    // Shared (a server) or exclusive (restore); throws std::runtime_error saying who holds it.
    DatabaseLock(const std::string& path, bool exclusive);
    ~DatabaseLock();
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

private:
    int fd_ = -1;
};

} // namespace server
