// Whether a socket object's link sends small writes at once, read from its handle.
#pragma once

#include "CEventSocket.h"
#include "platform/Winsock.h"

#include <netinet/tcp.h>

namespace support {

inline bool noDelayOn(const net::CEventSocket& socket) {
    int on = 0;
    int length = sizeof on;
    return ws::getsockopt(socket.SocketHandle(), IPPROTO_TCP, TCP_NODELAY,
                          reinterpret_cast<char*>(&on), &length) == 0 &&
           on != 0;
}

} // namespace support
