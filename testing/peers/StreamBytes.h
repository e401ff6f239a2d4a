// Bytes in and out of one connected stream socket, the way every peer moves them: whole
// writes, reads of what has arrived, reads of an exact count, and closes with a reset.
#pragma once

#include <cstddef>
#include <string>

namespace support {

// Writes all bytes; when the socket's buffer is full it waits up to stallMs (-1: without limit)
// for room. False when the connection failed or stalled.
bool sendAll(int fd, const std::string& bytes, int stallMs);

// Appends what the socket holds now to into, without waiting; false once the peer has closed
// (or the link failed).
bool drainInto(int fd, std::string& into);

// Acknowledges at once, then takes what the socket holds now.
std::string readAvailable(int fd);

// Reads until n bytes came, the peer closed or timeoutMs passed. quickAck: acknowledge each
// read at once, for peers of sockets that wait for the acknowledgement of a small segment.
std::string readExactly(int fd, std::size_t n, int timeoutMs, bool quickAck = false);

// Acknowledges what arrived at once instead of after the usual delay.
void acknowledgeAtOnce(int fd);

// Closes with a reset instead of an orderly close, so that nothing lingers in TIME_WAIT.
void closeWithReset(int fd);

} // namespace support
