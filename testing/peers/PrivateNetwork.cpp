/*
 * Detaches the calling thread into an empty network namespace and brings up its loopback, which
 * starts out down. A failure after the first step returns false with the thread already in the new
 * namespace.
 */
#include "PrivateNetwork.h"

#include "Fd.h"

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace support {

bool enterPrivateNetwork(std::string& why) {
    if (::unshare(CLONE_NEWNET) != 0) {
        why = std::string("no network namespace of its own (") + std::strerror(errno) +
              "); run as root";
        return false;
    }
    // Serves only as a handle for the ioctls. It must be made after unshare, because a socket
    // belongs to the namespace it was created in.
    const Fd s(::socket(AF_INET, SOCK_DGRAM, 0));
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (!s.valid() || ::ioctl(s.get(), SIOCGIFFLAGS, &request) != 0) {
        why = std::string("no loopback in the new namespace: ") + std::strerror(errno);
        return false;
    }
    // Adds to the flags just read, so the others are kept.
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    if (::ioctl(s.get(), SIOCSIFFLAGS, &request) != 0) {
        why = std::string("the loopback stays down: ") + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace support
