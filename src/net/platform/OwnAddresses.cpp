/*
 * Compares a name with the host name and collects the IPv4 addresses of running interfaces. The
 * list is never empty, so a caller that matched the name can answer without the resolver. Both
 * functions ask the system afresh on each call and keep nothing.
 */
#include "OwnAddresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace ws::detail {

namespace {

bool isLoopback(std::uint32_t address) {
    return (ntohl(address) >> 24) == 127;
}

} // namespace

bool IsOwnName(const std::string& name) {
    // The zeroed last byte is withheld from gethostname, so a cut-off name still ends.
    char own[256] = {};
    if (name.empty() || ::gethostname(own, sizeof own - 1) != 0) {
        return false;
    }
    return ::strcasecmp(name.c_str(), own) == 0;
}

std::vector<std::uint32_t> OwnAddresses() {
    std::vector<std::uint32_t> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        std::unique_ptr<ifaddrs, decltype(&::freeifaddrs)> guard(list, ::freeifaddrs);
        for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET ||
                (i->ifa_flags & IFF_UP) == 0) {
                continue;
            }
            const std::uint32_t a =
                reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            if (std::find(found.begin(), found.end(), a) == found.end()) {
                found.push_back(a);
            }
        }
    }
    // Stable, so the order loopback, A, B becomes A, B, loopback.
    std::stable_partition(found.begin(), found.end(),
                          [](std::uint32_t a) { return !isLoopback(a); });
    // Also reached when getifaddrs fails.
    if (found.empty()) {
        found.push_back(htonl(INADDR_LOOPBACK));
    }
    return found;
}

} // namespace ws::detail
