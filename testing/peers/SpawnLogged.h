// A child process for a program the tests or benchmarks run beside them, its output in a log.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace support {

struct SpawnOptions {
    bool logStdout = false; // standard error always goes to the log
    bool nullStdin = false;
};

// Runs args (the program looked up on PATH unless it names a path) with its output written to
// logPath. Returns the child's pid, or -1 when it could not fork.
pid_t spawnLogged(std::vector<std::string> args, const std::string& logPath,
                  SpawnOptions options = {});

} // namespace support
