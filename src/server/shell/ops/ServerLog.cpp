#include "shell/ops/ServerLog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

namespace server {

namespace {

// JOURNAL_STREAM names the journal's stream as DEVICE:INODE; it counts only while standard error
// is that stream, not once the output went elsewhere (a child's redirection, a pipe by hand).
bool toJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (stream == nullptr || *stream == '\0') {
        return false;
    }
    unsigned long long device = 0;
    unsigned long long inode = 0;
    struct stat err {};
    return std::sscanf(stream, "%llu:%llu", &device, &inode) == 2 && ::fstat(2, &err) == 0 &&
           static_cast<unsigned long long>(err.st_dev) == device &&
           static_cast<unsigned long long>(err.st_ino) == inode;
}

std::string localTime() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    std::tm parts{};
    ::localtime_r(&now.tv_sec, &parts);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    std::snprintf(text + n, sizeof text - n, ".%03ld ", now.tv_nsec / 1000000);
    return text;
}

bool journal() {
    static const bool toIt = toJournal();
    return toIt;
}

} // namespace

void logLine(LogPriority priority, const std::string& line) {
    const std::string head =
        journal() ? "<" + std::to_string(static_cast<int>(priority)) + ">" : localTime();
    std::cerr << head + line + "\n" << std::flush;
}

void optionError(const std::string& why) {
    std::cerr << (journal() ? "<3>" : "quorbel-lobby-server: ") + why + "\n" << std::flush;
}

void sourcedError(const std::string& text) {
    std::cerr << (journal() ? "<3>" : "") + text + "\n" << std::flush;
}

} // namespace server
