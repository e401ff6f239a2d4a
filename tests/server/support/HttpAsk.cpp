/*
 * Splits the raw reply at its first blank line into head and body, and reads the status only from
 * an HTTP/1.1 status line.
 */
#include "HttpAsk.h"

#include "TcpConnection.h"

#include <cstdlib>

namespace servertest {

HttpReply httpAsk(std::uint16_t port, const std::string& request, int timeoutMs) {
    support::TcpConnection c = support::TcpConnection::ConnectTo(port);
    c.sendAll(request);
    const std::string got = c.recvUntilClosed(timeoutMs);
    HttpReply r;
    const std::size_t end = got.find("\r\n\r\n");
    r.head = got.substr(0, end);
    // Without a blank line the whole reply is head. The test is needed because npos + 4 wraps
    // round to 3.
    r.body = end == std::string::npos ? "" : got.substr(end + 4);
    if (got.rfind("HTTP/1.1 ", 0) == 0) {
        // The prefix is 9 characters long and atoi stops at the next space, so "HTTP/1.1 200 OK"
        // gives 200.
        r.status = std::atoi(got.c_str() + 9);
    }
    return r;
}

HttpReply httpGet(std::uint16_t port, const std::string& path) {
    return httpAsk(port, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
}

} // namespace servertest
