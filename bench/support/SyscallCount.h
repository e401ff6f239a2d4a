// System calls of running processes counted by the kernel's tracepoints (perf stat on
// syscalls:sys_enter_*), over a stretch of time: counts, unlike timings, do not depend on what
// else the machine runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

class SyscallCount {
public:
    // Starts counting the calls of these processes (all their threads) for that long; check
    // started() (perf missing, or not allowed to trace).
    SyscallCount(const std::vector<pid_t>& pids, std::chrono::milliseconds duration);
    ~SyscallCount();
    SyscallCount(const SyscallCount&) = delete;
    SyscallCount& operator=(const SyscallCount&) = delete;

    bool started() const { return child_ > 0; }
    // Waits for the end; each call's name ("sendto") and count, nothing when it failed.
    std::optional<std::map<std::string, long long>> result();

private:
    pid_t child_ = -1;
    std::string path_;
};

} // namespace bench
