#include "SilentServer.h"

#include <stdexcept>

namespace support {

SilentServer::SilentServer(const std::string& address, std::uint16_t port)
    : listener_(address, port, 0) {
    // With a backlog of 0 the queue holds one connection; this one stays in it unaccepted.
    filler_ = TcpConnection::ConnectTo(address, listener_.port());
    if (!filler_.valid()) {
        throw std::runtime_error("could not fill the silent server's queue");
    }
}

} // namespace support
