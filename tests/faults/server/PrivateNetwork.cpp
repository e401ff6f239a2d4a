/*
 * Wraps the two system steps a packet-loss test needs: a fresh network namespace, then rules fed
 * to the nft command in it.
 */
#include "PrivateNetwork.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace faults {

namespace {

bool loopbackUp() {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    std::strcpy(ifr.ifr_name, "lo");
    const bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 &&
                    (ifr.ifr_flags |= IFF_UP | IFF_RUNNING, ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0) {
        ::close(fd);
    }
    return up;
}

} // namespace

// unshare moves the calling thread, and threads it starts later inherit the namespace, so call
// this before a lobby or a player opens a socket.
std::string enterPrivateNetwork() {
    if (::unshare(CLONE_NEWNET) != 0) {
        return std::string("cannot take a network namespace of its own (") + std::strerror(errno) +
               "); run as root";
    }
    return loopbackUp() ? std::string() : "loopback does not come up in the new namespace";
}

bool nft(const std::string& rules) {
    FILE* nft = ::popen("nft -f - 2>&1", "w");
    if (nft == nullptr) {
        return false;
    }
    std::fputs(rules.c_str(), nft);
    // pclose waits for nft to exit, so the rules are in force once this returns true.
    return ::pclose(nft) == 0;
}

} // namespace faults
