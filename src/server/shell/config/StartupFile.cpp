/*
 * Opens a file needed at start and either reports what is wrong with it or returns its whole
 * content. Both public functions go through openForReading, which yields a descriptor of a
 * regular, non-empty file, or -1 with why filled in; the caller that gets a descriptor closes it.
 */
#include "shell/config/StartupFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace server {

namespace {

// Opened without blocking, so that a FIFO named by mistake cannot hold the start.
int openForReading(const std::string& path, std::string& why, const std::string& what) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = "cannot read " + what + " " + path + ": " + std::strerror(errno);
        return -1;
    }
    struct stat st {};
    // The type is asked of the open descriptor, not of the path, so the file judged is the one
    // later read, even if the path is replaced in between.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = what + " " + path +
              (S_ISDIR(st.st_mode) ? " is a folder, not a file" : " is not a regular file");
        ::close(fd);
        return -1;
    }
    if (st.st_size == 0) {
        why = what + " " + path + " is empty";
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::string startupFileTrouble(const std::string& path, const std::string& what) {
    std::string why;
    const int fd = openForReading(path, why, what);
    if (fd >= 0) {
        ::close(fd);
    }
    return why;
}

std::optional<std::string> readStartupFile(const std::string& path, const std::string& what,
                                           std::string& why) {
    const int fd = openForReading(path, why, what);
    if (fd < 0) {
        return std::nullopt;
    }
    std::string text;
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal that arrives before any byte was read is no failure: the same read is tried
        // again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            why = "cannot read " + what + " " + path + ": " + std::strerror(errno);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0) {
            break;
        }
        text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

} // namespace server
