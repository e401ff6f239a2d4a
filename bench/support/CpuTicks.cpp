/*
 * Reads CPU time from the stat files under /proc: both tick readers only build a path and share
 * one parser, and ticksPerSecond() gives the divisor that turns their counts into seconds.
 */
#include "CpuTicks.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace bench {

namespace {

// Fields 14 and 15 of a stat line, counted after the command's closing parenthesis.
long long ticksOf(const std::string& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    // The last parenthesis, since the command name may itself hold spaces and parentheses. A file
    // that cannot be read leaves the line empty and ends here too.
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) {
        return -1;
    }
    // Skips the parenthesis and the space after it, so the first word read is field 3, where i
    // starts.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    long long utime = 0;
    long long stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoll(field);
        } else if (i == 15) {
            stime = std::stoll(field);
            break;
        }
    }
    return utime + stime;
}

} // namespace

long long processTicks(pid_t pid) {
    return ticksOf("/proc/" + std::to_string(pid) + "/stat");
}

long long mainThreadTicks(pid_t pid) {
    return ticksOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
}

double ticksPerSecond() {
    return static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace bench
