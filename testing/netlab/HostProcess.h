// A program run inside one host's network namespace (through `ip netns exec`), its output in a
// file. Killed at destruction if still running.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace netlab {

class HostProcess {
public:
    HostProcess(const std::string& netns, const std::vector<std::string>& argv,
                const std::string& logPath);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // The exit code (128 + signal when killed by one), or nothing if it did not end in time.
    std::optional<int> wait(int timeoutMs);
    void kill();
    // Whatever the program wrote so far.
    std::string output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> exit_;
    std::string log_;
};

} // namespace netlab
