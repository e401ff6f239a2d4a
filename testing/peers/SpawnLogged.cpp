/*
 * Forks, points the child's streams at the log and replaces the child with the program. The parent
 * returns at once and has to reap the pid itself.
 */
#include "SpawnLogged.h"

#include <fcntl.h>
#include <unistd.h>

namespace support {

pid_t spawnLogged(std::vector<std::string> args, const std::string& logPath, SpawnOptions options) {
    const pid_t pid = ::fork();
    // Both the parent and a failed fork leave here; only the child goes on.
    if (pid != 0) {
        return pid;
    }
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
        ::dup2(out, STDERR_FILENO);
        if (options.logStdout) {
            ::dup2(out, STDOUT_FILENO);
        }
    }
    if (options.nullStdin) {
        const int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0) {
            ::dup2(in, STDIN_FILENO);
        }
    }
    // execvp wants writable, null-terminated pointers; these point into args, the function's own
    // copy.
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
}

} // namespace support
