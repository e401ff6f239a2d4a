/*
 * Runs a command through popen, collects its output until the pipe closes, and turns the wait
 * status from pclose into a plain exit code.
 */
#include "ShellCommand.h"

#include <sys/wait.h>

#include <cstdio>

namespace support {

int runShell(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (p == nullptr) {
        return -1;
    }
    char buf[512];
    std::size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
        out.append(buf, n);
    }
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace support
