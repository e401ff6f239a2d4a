#include "TestPorts.h"

#include "LoopbackSockets.h"

#include <cerrno>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace support {

namespace {

constexpr int kFirstTestPort = 20000;
constexpr int kTestPorts = 12000;

std::uint16_t nextTestPort() {
    static int next = static_cast<int>((static_cast<unsigned>(::getpid()) * 97u) % kTestPorts);
    const auto port = static_cast<std::uint16_t>(kFirstTestPort + next);
    next = (next + 1) % kTestPorts;
    return port;
}

} // namespace

Fd listenOnTestPort(const std::string& address, int backlog, std::uint16_t& port) {
    for (int tries = 0; tries < kTestPorts; ++tries) {
        const std::uint16_t at = nextTestPort();
        // A port number a test closed a moment ago may still have connections in TIME-WAIT
        // on it; a listener that is still open there is refused all the same.
        Fd s = listenLoopback({at, backlog, address, true});
        if (s.valid()) {
            port = at;
            return s;
        }
        if (errno != EADDRINUSE) {
            break;
        }
    }
    throw std::runtime_error("no free test port on " + address);
}

std::uint16_t UnusedPort() {
    for (int tries = 0; tries < kTestPorts; ++tries) {
        const std::uint16_t port = nextTestPort();
        const Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        const sockaddr_in a = loopbackSockaddr(port);
        if (::bind(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
            return port;
        }
    }
    throw std::runtime_error("no free loopback port below the ephemeral range");
}

} // namespace support
