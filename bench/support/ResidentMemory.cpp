/*
 * Finds the VmRSS line in a /proc status file and returns its number.
 */
#include "ResidentMemory.h"

#include <fstream>
#include <string>

namespace bench {
namespace {

long residentKiBIn(const std::string& statusPath) {
    std::ifstream status(statusPath);
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // stol() skips the blanks before the number and stops at the unit after it. Without
            // such a line the result is -1, as for a missing file.
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

} // namespace

long residentKiB(pid_t pid) {
    return residentKiBIn("/proc/" + std::to_string(pid) + "/status");
}

long selfResidentKiB() {
    return residentKiBIn("/proc/self/status");
}

} // namespace bench
