/*
 * Finds a free loopback port and reads the largest value of a metric family off a page fetched
 * over a plain blocking socket. Both go through one helper that binds or connects, and a failure
 * there comes back as port 0 or as no value. The page is read whole before its lines are searched.
 */
#include "support/MetricsScrape.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <sstream>

namespace bench {

namespace {

int loopbackSocket(std::uint16_t port, bool connectTo) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto* any = reinterpret_cast<const sockaddr*>(&a);
    if ((connectTo ? ::connect(fd, any, sizeof a) : ::bind(fd, any, sizeof a)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::uint16_t freeLoopbackPort() {
    const int fd = loopbackSocket(0, false);
    if (fd < 0) {
        return 0;
    }
    sockaddr_in a{};
    socklen_t size = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
    ::close(fd);
    return ntohs(a.sin_port);
}

std::optional<double> largestOf(std::uint16_t port, const std::string& family) {
    const int fd = loopbackSocket(port, true);
    if (fd < 0) {
        return std::nullopt;
    }
    // HTTP/1.0 without keep-alive has the server close the connection after its reply, and that
    // close is what ends the read loop below.
    const std::string ask = "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n";
    (void)!::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL);
    std::string page;
    std::array<char, 16384> area{};
    for (ssize_t n; (n = ::recv(fd, area.data(), area.size(), 0)) > 0;) {
        page.append(area.data(), static_cast<std::size_t>(n));
    }
    ::close(fd);
    std::optional<double> largest;
    std::istringstream lines(page);
    for (std::string line; std::getline(lines, line);) {
        // The character after the name must end it: for the family "a_b", the lines "a_b 3" and
        // "a_b{c="d"} 3" count, "a_b_sum 3" does not.
        if (line.rfind(family, 0) != 0 || line.size() <= family.size() ||
            (line[family.size()] != '{' && line[family.size()] != ' ')) {
            continue;
        }
        const double v = std::strtod(line.c_str() + line.rfind(' ') + 1, nullptr);
        largest = std::max(largest.value_or(v), v);
    }
    return largest;
}

} // namespace bench
