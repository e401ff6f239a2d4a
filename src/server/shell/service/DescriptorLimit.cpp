#include "shell/service/DescriptorLimit.h"

#include <sys/resource.h>

namespace server {

int reservedDescriptors(const ServerOptions& o) {
    // Standard streams, the three listeners and their loop, the database and its journal files,
    // a few metrics and admin connections at once; each relay thread has a loop of its own.
    constexpr int kBase = 64;
    constexpr int kPerRelayThread = 4;
    return kBase + kPerRelayThread * o.relayThreads;
}

std::string fitDescriptorLimit(const ServerOptions& o) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) {
        return "";
    }
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
            limit = raised;
        }
    }
    if (limit.rlim_cur == RLIM_INFINITY) {
        return "";
    }
    const long long room = static_cast<long long>(limit.rlim_cur) - reservedDescriptors(o);
    if (o.maxConnections <= room) {
        return "";
    }
    return "--max-connections " + std::to_string(o.maxConnections) +
           " does not fit the descriptor limit of " + std::to_string(limit.rlim_cur) + " (" +
           std::to_string(reservedDescriptors(o)) +
           " kept for listeners, the database and the relay threads): give at most " +
           std::to_string(room < 1 ? 0 : room) + ", or raise the hard limit (LimitNOFILE=)";
}

} // namespace server
