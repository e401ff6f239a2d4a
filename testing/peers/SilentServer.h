// A server that never answers: a listener with no room in its queue, which a connection
// already fills, so further connection attempts hang until they give up.
#pragma once

#include "TcpConnection.h"
#include "TcpListener.h"

#include <cstdint>
#include <string>

namespace support {

class SilentServer {
public:
    explicit SilentServer(const std::string& address, std::uint16_t port = 0);
    std::uint16_t port() const { return listener_.port(); }

private:
    TcpListener listener_;
    TcpConnection filler_;
};

} // namespace support
