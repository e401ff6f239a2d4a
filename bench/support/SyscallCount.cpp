/*
 * Runs perf stat as a child process on a set of pids and turns its report into a count per system
 * call. The constructor starts the child, which writes to a temporary file; result() waits for it
 * and parses that file. The destructor reaps a child not yet waited for and removes the file, so
 * it may block until the counting is over.
 */
#include "support/SyscallCount.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

extern char** environ;

namespace bench {

SyscallCount::SyscallCount(const std::vector<pid_t>& pids, std::chrono::milliseconds duration) {
    char path[] = "/tmp/lobby-syscalls-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0 || pids.empty()) {
        return;
    }
    ::close(fd);
    path_ = path;
    std::string list;
    for (const pid_t p : pids) {
        list += (list.empty() ? "" : ",") + std::to_string(p);
    }
    // perf counts for as long as the sleep it runs: 1500 ms becomes "1.500000".
    const std::string seconds = std::to_string(static_cast<double>(duration.count()) / 1000.0);
    std::vector<std::string> args = {"perf", "stat", "-x", ",",  "-e", "syscalls:sys_enter_*",
                                     "-o",   path_,  "-p", list, "--", "sleep",
                                     seconds};
    // These pointers lead into the strings of args, so args must stay unchanged until the spawn.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&child_, "perf", &actions, nullptr, argv.data(), environ) != 0) {
        child_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
}

SyscallCount::~SyscallCount() {
    if (child_ > 0) {
        int status = 0;
        ::waitpid(child_, &status, 0);
    }
    if (!path_.empty()) {
        ::unlink(path_.c_str());
    }
}

std::optional<std::map<std::string, long long>> SyscallCount::result() {
    if (child_ <= 0) {
        return std::nullopt;
    }
    int status = 0;
    ::waitpid(child_, &status, 0);
    // The child is reaped by now: this keeps the destructor from waiting on its pid again, and
    // makes a second call return nothing.
    child_ = -1;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return std::nullopt;
    }
    // "count,,syscalls:sys_enter_sendto,..." per line; "<not counted>" and comments skipped.
    std::map<std::string, long long> counts;
    std::ifstream in(path_);
    constexpr std::string_view kEvent = "syscalls:sys_enter_";
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(kEvent);
        if (line.empty() || line[0] == '#' || at == std::string::npos) {
            continue;
        }
        // Reads the digits before the first comma; "<not counted>" gives 0, so a call without a
        // count is absent from the map, not zero.
        const long long n = std::atoll(line.c_str());
        const std::size_t from = at + kEvent.size();
        const std::size_t to = line.find(',', from);
        if (n > 0) {
            counts[line.substr(from, to == std::string::npos ? to : to - from)] = n;
        }
    }
    return counts;
}

} // namespace bench
