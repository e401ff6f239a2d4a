#include "shell/ops/DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace server {

// flock, not SQLite's own fcntl locks: the two never meet, and closing this descriptor cannot
// drop a lock SQLite holds on the same file.
DatabaseLock::DatabaseLock(const std::string& path, bool exclusive)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) {
        throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    }
    if (::flock(fd_, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd_);
        throw std::runtime_error(error == EWOULDBLOCK
                                     ? (exclusive ? "a server uses " + path + ": stop it first"
                                                  : "a restore is replacing " + path)
                                     : "cannot lock " + path + ": " + std::strerror(error));
    }
}

DatabaseLock::~DatabaseLock() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

} // namespace server
