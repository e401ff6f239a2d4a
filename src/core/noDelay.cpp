/*
 * Sets TCP_NODELAY on the socket's own handle and turns setsockopt's zero for success into true.
 */
#include "noDelay.h"

#include "platform/Winsock.h"

#include <netinet/tcp.h>

namespace core {

bool setNoDelay(const net::CEventSocket& socket) {
    const int on = 1;
    return ws::setsockopt(socket.SocketHandle(), IPPROTO_TCP, TCP_NODELAY,
                          reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

} // namespace core
