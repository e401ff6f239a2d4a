#include "shell/ops/ProcessFigures.h"

#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace server {

namespace {

double cpuSeconds() {
    rusage usage{};
    if (::getrusage(RUSAGE_SELF, &usage) != 0) {
        return 0;
    }
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// /proc/self/statm: sizes in pages, the whole and the resident.
double memoryBytes(bool resident) {
    std::ifstream statm("/proc/self/statm");
    double size = 0;
    double rss = 0;
    statm >> size >> rss;
    return (resident ? rss : size) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

double openDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return 0;
    }
    double n = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.') {
            ++n;
        }
    }
    ::closedir(dir);
    return n - 1; // the listing's own
}

double maxDescriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return 0;
    }
    return static_cast<double>(limit.rlim_cur);
}

// The wall clock now less the process's age: field 22 of /proc/self/stat is its start in clock
// ticks since boot, set against the boot clock now. /proc/stat's boot time is not needed, which
// a service with ProcSubset=pid cannot read. Without /proc at all: the time of this call.
double startTime() {
    timespec wall{};
    timespec boot{};
    ::clock_gettime(CLOCK_REALTIME, &wall);
    ::clock_gettime(CLOCK_BOOTTIME, &boot);
    const auto seconds = [](const timespec& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    };
    std::ifstream statFile("/proc/self/stat");
    std::string stat((std::istreambuf_iterator<char>(statFile)), std::istreambuf_iterator<char>());
    const std::size_t afterName = stat.rfind(')'); // the name may hold spaces
    if (afterName == std::string::npos) {
        return seconds(wall);
    }
    std::istringstream fields(stat.substr(afterName + 2));
    std::string field;
    // Fields from 3 (the state) on; the start time is the 20th of these.
    for (int i = 3; i < 22 && fields >> field; ++i) {
    }
    double ticks = 0;
    if (!(fields >> ticks)) {
        return seconds(wall);
    }
    const double age = seconds(boot) - ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return seconds(wall) - (age > 0 ? age : 0);
}

} // namespace

void registerProcessFigures(MetricsRegistry& r) {
    r.counterFrom("process_cpu_seconds_total", "Total user and system CPU time spent in seconds.",
                  cpuSeconds);
    r.gauge("process_resident_memory_bytes", "Resident memory size in bytes.",
            [] { return memoryBytes(true); });
    r.gauge("process_virtual_memory_bytes", "Virtual memory size in bytes.",
            [] { return memoryBytes(false); });
    r.gauge("process_open_fds", "Number of open file descriptors.", openDescriptors);
    r.gauge("process_max_fds", "Maximum number of open file descriptors.", maxDescriptors);
    const double start = startTime();
    r.gauge("process_start_time_seconds", "Start time of the process since unix epoch in seconds.",
            [start] { return start; });
}

} // namespace server
