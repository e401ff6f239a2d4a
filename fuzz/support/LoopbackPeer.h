// Plain POSIX peers on loopback for the socket objects under fuzzing, made once per process.
#pragma once

#include "CEventSocket.h"

#include <cstdint>
#include <string>

namespace fuzz {

// A listener on 127.0.0.1 with an ephemeral port.
class LoopbackListener {
public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    std::uint16_t port() const { return port_; }
    // A non-blocking descriptor of the next connection, or -1 after timeoutMs.
    int accept(int timeoutMs);

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

// Connects the object to the listener through the event loop; the peer's descriptor, or -1.
int connectObject(net::CEventSocket& socket, LoopbackListener& listener);
// Connects a plain socket to a port on 127.0.0.1 without waiting; -1 on failure.
int connectPlain(std::uint16_t port);
// Everything the peer has received so far.
std::string readAvailable(int fd);
// Reads until n bytes came or timeoutMs passed.
std::string readBytes(int fd, std::size_t n, int timeoutMs);
// Writes all bytes (blocking as needed); false when the connection failed.
bool writeAll(int fd, const std::string& bytes);
// Closes with a reset, so that no connection lingers in TIME_WAIT between runs.
void closeWithReset(int fd);

} // namespace fuzz
