/*
 * Carries out Winsock-style socket calls with Linux system calls, translating handles, flags and
 * error numbers on the way. A socket call finds its record by handle, asks the system, changes the
 * record's phase and flags, and has UpdateWatch bring the epoll watch in line with them. Reading
 * and accepting also re-enable their notification, which stays silent after one message until the
 * program makes that call. Since other work can overwrite errno, it is saved right after the
 * system call and restored before the failure is translated.
 */
#include "SocketTable.h"
#include "Winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace ws {

using detail::Phase;
using detail::SocketRecord;

namespace {

// Sets the last error itself, so callers only return their own failure value. The record stays
// owned by the table and is valid until the socket is removed.
SocketRecord* lookup(SOCKET s) {
    SocketRecord* r = detail::Find(s);
    if (r == nullptr) {
        WSASetLastError(detail::Started() ? WSAENOTSOCK : WSANOTINITIALISED);
    }
    return r;
}

// Passes on only peek and out-of-band; other flag bits are dropped. MSG_NOSIGNAL turns a write to
// a closed connection into an error instead of a SIGPIPE that could end the process. Selected
// sockets must never block the window thread, hence MSG_DONTWAIT.
int ioFlags(const SocketRecord& r, int flags) {
    int f = MSG_NOSIGNAL;
    if ((flags & MSG_PEEK) != 0) {
        f |= MSG_PEEK;
    }
    if ((flags & MSG_OOB) != 0) {
        f |= MSG_OOB;
    }
    if (r.selected) {
        f |= MSG_DONTWAIT;
    }
    return f;
}

// Errors that tell how the attempt ended, as opposed to a wrong call. On a selected stream socket
// connect reports these by notification.
bool isConnectOutcome(int err) {
    return err == ECONNREFUSED || err == ETIMEDOUT || err == ENETUNREACH || err == EHOSTUNREACH;
}

// Datagram reads report a datagram longer than the buffer as 10040, the buffer filled.
int finishReceive(SocketRecord& r, ssize_t n, int len) {
    if (n < 0) {
        int err = errno;
        if (err == ECONNRESET) {
            // Remembered so that a later end of stream is reported as a reset rather than an
            // orderly close.
            r.resetError = WSAECONNRESET;
        }
        detail::UpdateWatch(r);
        errno = err;
        return FailFromErrno();
    }
    detail::UpdateWatch(r);
    // MSG_TRUNC makes n the datagram's full length: 700 bytes read into a buffer of 512 give n =
    // 700, so the call fails although 512 bytes were stored.
    if (r.type == SOCK_DGRAM && n > len) {
        return Fail(WSAEMSGSIZE);
    }
    return static_cast<int>(n);
}

} // namespace

SOCKET socket(int af, int type, int protocol) {
    if (!detail::Started()) {
        Fail(WSANOTINITIALISED);
        return INVALID_SOCKET;
    }
    if (af != AF_INET) {
        Fail(WSAEAFNOSUPPORT);
        return INVALID_SOCKET;
    }
    // SOCK_CLOEXEC keeps the descriptor out of programs started by exec. The record gets the plain
    // type without this flag, since later code compares it with SOCK_STREAM and SOCK_DGRAM.
    int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        FailFromErrno();
        return INVALID_SOCKET;
    }
    if (type == SOCK_STREAM) {
        // Re-listening on the game port right after a connection on it closed must work;
        // a port that another socket listens on still reports 10048.
        int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    return detail::Add(fd, type).handle;
}

int closesocket(SOCKET s) {
    // Remove ignores unknown handles, so the error has to be raised here. Messages already queued
    // for the socket are not withdrawn.
    if (lookup(s) == nullptr) {
        return SOCKET_ERROR;
    }
    detail::Remove(s);
    return 0;
}

int bind(SOCKET s, const SOCKADDR* name, int nameLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (::bind(r->fd, name, static_cast<socklen_t>(nameLen)) != 0) {
        return FailFromErrno();
    }
    // An idle datagram socket is watched for reading only once this is set.
    r->bound = true;
    detail::UpdateWatch(*r);
    return 0;
}

int listen(SOCKET s, int backlog) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (::listen(r->fd, backlog) != 0) {
        return FailFromErrno();
    }
    // The phase decides what readiness means: from here on, readable stands for a waiting
    // connection.
    r->phase = Phase::Listening;
    r->acceptPosted = false;
    detail::UpdateWatch(*r);
    return 0;
}

SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return INVALID_SOCKET;
    }
    // Calling accept re-enables the accept notification, even if the call fails. If more
    // connections wait, the watch armed below reports again.
    r->acceptPosted = false;
    socklen_t len = addrLen != nullptr ? static_cast<socklen_t>(*addrLen) : 0;
    // On Linux an accepted socket does not inherit O_NONBLOCK from the listener, so it is asked
    // for here.
    int fd = ::accept4(r->fd, addr, addrLen != nullptr ? &len : nullptr,
                       SOCK_CLOEXEC | (r->selected ? SOCK_NONBLOCK : 0));
    int err = errno;
    detail::UpdateWatch(*r);
    if (fd < 0) {
        errno = err;
        FailFromErrno();
        return INVALID_SOCKET;
    }
    if (addrLen != nullptr) {
        *addrLen = static_cast<int>(len);
    }
    // The new socket inherits the listener's selection; its own state starts fresh.
    const bool selected = r->selected;
    const HWND hwnd = r->hwnd;
    const std::uint32_t msg = r->msg;
    const long events = r->events;
    SocketRecord& n = detail::Add(fd, SOCK_STREAM);
    n.phase = Phase::Connected;
    n.bound = true;
    n.selected = selected;
    n.hwnd = hwnd;
    n.msg = msg;
    n.events = events;
    // A new connection can be written to, so this is told at once. Post reads the selection from
    // the record, so the fields above must be set first; with an unselected listener it does
    // nothing.
    detail::Post(n, FD_WRITE, 0);
    detail::UpdateWatch(n);
    return n.handle;
}

int connect(SOCKET s, const SOCKADDR* name, int nameLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (r->type == SOCK_STREAM && r->phase == Phase::Connecting) {
        return Fail(WSAEALREADY);
    }
    if (r->type == SOCK_STREAM && r->phase == Phase::Connected) {
        return Fail(WSAEISCONN);
    }
    // Linux takes the wildcard address for this machine; Windows refuses it.
    if (name != nullptr && nameLen >= static_cast<int>(sizeof(SOCKADDR_IN)) &&
        name->sa_family == AF_INET &&
        reinterpret_cast<const SOCKADDR_IN*>(name)->sin_addr.s_addr == htonl(INADDR_ANY)) {
        return Fail(WSAEADDRNOTAVAIL);
    }
    int rc = ::connect(r->fd, name, static_cast<socklen_t>(nameLen));
    int err = rc == 0 ? 0 : errno;
    // For a datagram socket connect only fixes the peer and gives it a local address. There is no
    // handshake to wait for, but datagrams can arrive from now on.
    if (r->type != SOCK_STREAM) {
        if (rc != 0) {
            errno = err;
            return FailFromErrno();
        }
        r->bound = true;
        detail::UpdateWatch(*r);
        return 0;
    }
    if (!r->selected) {
        if (rc != 0) {
            errno = err;
            return FailFromErrno();
        }
        // No UpdateWatch is needed: a socket that is not selected is not watched.
        r->phase = Phase::Connected;
        return 0;
    }
    if (rc == 0 || err == EINPROGRESS) {
        // Also on at once: the outcome is always told by the connect notification.
        r->phase = Phase::Connecting;
        detail::UpdateWatch(*r);
        // After an immediate success the phase is still Connecting. The socket is already
        // writable, so the pump's next report finds no error, moves it to Connected and posts
        // FD_CONNECT.
        return rc == 0 ? 0 : Fail(WSAEWOULDBLOCK);
    }
    if (isConnectOutcome(err)) {
        // A non-blocking connect learns its outcome only from the notification.
        r->phase = Phase::Done;
        // A refusal known at once still looks like a pending connect to the caller: it gets
        // WSAEWOULDBLOCK now and the refusal in the message. Done keeps the socket from being
        // watched, so no second outcome follows.
        detail::Post(*r, FD_CONNECT, ErrnoToWinsock(err));
        detail::UpdateWatch(*r);
        return Fail(WSAEWOULDBLOCK);
    }
    errno = err;
    return FailFromErrno();
}

int send(SOCKET s, const char* buf, int len, int flags) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0) {
        return Fail(WSAEFAULT);
    }
    ssize_t n = ::send(r->fd, buf, static_cast<size_t>(len), ioFlags(*r, flags));
    if (n < 0) {
        int err = errno;
        // The send buffer is full. On a connected stream, writeEnabled makes UpdateWatch wait for
        // room, and FD_WRITE is then posted once. A partial send returns its smaller count and
        // does not arm this; only the next send that finds no room does.
        if (err == EAGAIN || err == EWOULDBLOCK) {
            r->writeEnabled = true;
            detail::UpdateWatch(*r);
        }
        errno = err;
        return FailFromErrno();
    }
    return static_cast<int>(n);
}

int recv(SOCKET s, char* buf, int len, int flags) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0) {
        return Fail(WSAEFAULT);
    }
    // Cleared before the read, so that finishReceive arms the watch again. If the program took 100
    // of 300 waiting bytes, the remaining 200 cause another FD_READ.
    r->readPosted = false;
    // Only for datagrams, because on a TCP stream MSG_TRUNC would throw the data away instead of
    // storing it.
    int f = ioFlags(*r, flags) | (r->type == SOCK_DGRAM ? MSG_TRUNC : 0);
    ssize_t n = ::recv(r->fd, buf, static_cast<size_t>(len), f);
    return finishReceive(*r, n, len);
}

int sendto(SOCKET s, const char* buf, int len, int flags, const SOCKADDR* to, int toLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0 || toLen < 0) {
        return Fail(WSAEFAULT);
    }
    ssize_t n = ::sendto(r->fd, buf, static_cast<size_t>(len), ioFlags(*r, flags), to,
                         static_cast<socklen_t>(toLen));
    if (n < 0) {
        return FailFromErrno();
    }
    // The first successful send gives an unbound socket a local port, so replies can arrive and
    // reading must be watched.
    if (!r->bound) {
        r->bound = true;
        detail::UpdateWatch(*r);
    }
    return static_cast<int>(n);
}

int recvfrom(SOCKET s, char* buf, int len, int flags, SOCKADDR* from, int* fromLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (len < 0 || (fromLen != nullptr && *fromLen < 0)) {
        return Fail(WSAEFAULT);
    }
    r->readPosted = false;
    socklen_t flen = fromLen != nullptr ? static_cast<socklen_t>(*fromLen) : 0;
    int f = ioFlags(*r, flags) | (r->type == SOCK_DGRAM ? MSG_TRUNC : 0);
    ssize_t n = ::recvfrom(r->fd, buf, static_cast<size_t>(len), f, from,
                           fromLen != nullptr ? &flen : nullptr);
    // Also written when the datagram turns out too long: the sender is known even though
    // finishReceive then fails. After a failed read the caller's length is left alone.
    if (fromLen != nullptr && n >= 0) {
        *fromLen = static_cast<int>(flen);
    }
    return finishReceive(*r, n, len);
}

int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (optVal == nullptr || optLen == nullptr || *optLen < 0) {
        return Fail(WSAEFAULT);
    }
    // Answered from a constant, without asking the system.
    if (level == SOL_SOCKET && optName == SO_MAX_MSG_SIZE_) {
        if (r->type != SOCK_DGRAM) {
            return Fail(10042);
        }
        if (*optLen < static_cast<int>(sizeof(int))) {
            return Fail(WSAEFAULT);
        }
        int size = kMaxDatagramSize;
        std::memcpy(optVal, &size, sizeof size);
        *optLen = sizeof size;
        return 0;
    }
    socklen_t len = static_cast<socklen_t>(*optLen);
    if (::getsockopt(r->fd, level, optName, optVal, &len) != 0) {
        return FailFromErrno();
    }
    *optLen = static_cast<int>(len);
    // The system stores a Linux error number, which callers would compare with Winsock numbers, so
    // it is translated in place. Copying with memcpy avoids assuming that the caller's buffer is
    // aligned for an int. Reading this option also clears the pending error.
    if (level == SOL_SOCKET && optName == SO_ERROR && len >= sizeof(int)) {
        int err;
        std::memcpy(&err, optVal, sizeof err);
        err = ErrnoToWinsock(err);
        std::memcpy(optVal, &err, sizeof err);
    }
    return 0;
}

int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    // Nothing in the record depends on options, so the watch stays as it is.
    if (::setsockopt(r->fd, level, optName, optVal, static_cast<socklen_t>(optLen)) != 0) {
        return FailFromErrno();
    }
    return 0;
}

int ioctlsocket(SOCKET s, long cmd, std::uint32_t* argp) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (argp == nullptr) {
        return Fail(WSAEFAULT);
    }
    if (cmd == static_cast<long>(FIONREAD)) {
        int n = 0;
        if (::ioctl(r->fd, FIONREAD, &n) != 0) {
            return FailFromErrno();
        }
        *argp = static_cast<std::uint32_t>(n < 0 ? 0 : n);
        return 0;
    }
    if (cmd == static_cast<long>(FIONBIO)) {
        if (r->selected && *argp == 0) {
            // A socket that receives notifications stays non-blocking.
            return Fail(WSAEINVAL);
        }
        // Only the O_NONBLOCK bit changes; the descriptor's other status flags are kept.
        int flags = ::fcntl(r->fd, F_GETFL);
        flags = *argp != 0 ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
        if (::fcntl(r->fd, F_SETFL, flags) != 0) {
            return FailFromErrno();
        }
        return 0;
    }
    return Fail(WSAEINVAL);
}

// getsockname and getpeername: the same contract, another question to the system.
int addressOf(SOCKET s, SOCKADDR* name, int* nameLen,
              int (*query)(int, ::sockaddr*, ::socklen_t*)) {
    SocketRecord* r = lookup(s);
    if (r == nullptr) {
        return SOCKET_ERROR;
    }
    if (name == nullptr || nameLen == nullptr) {
        return Fail(WSAEFAULT);
    }
    // Goes in as the size of the buffer and comes back as the size of the address, which can be
    // larger if the address was cut to fit. On failure the caller's length is unchanged.
    socklen_t len = static_cast<socklen_t>(*nameLen);
    if (query(r->fd, name, &len) != 0) {
        return FailFromErrno();
    }
    *nameLen = static_cast<int>(len);
    return 0;
}

int getsockname(SOCKET s, SOCKADDR* name, int* nameLen) {
    return addressOf(s, name, nameLen, ::getsockname);
}

int getpeername(SOCKET s, SOCKADDR* name, int* nameLen) {
    return addressOf(s, name, nameLen, ::getpeername);
}

int gethostname(char* name, int nameLen) {
    if (!detail::Started()) {
        return Fail(WSANOTINITIALISED);
    }
    if (name == nullptr || nameLen <= 0) {
        return Fail(WSAEFAULT);
    }
    if (::gethostname(name, static_cast<size_t>(nameLen)) != 0) {
        return FailFromErrno();
    }
    // A name that does not fit may come back without its terminator, so the last byte is always
    // set.
    name[nameLen - 1] = '\0';
    return 0;
}

std::uint32_t inet_addr(const char* text) {
    if (text == nullptr) {
        return INADDR_NONE_;
    }
    return ::inet_addr(text);
}

char* inet_ntoa(::in_addr address) {
    thread_local char text[16];
    // The address is in network order, so its bytes in memory are already in reading order.
    const auto* b = reinterpret_cast<const unsigned char*>(&address.s_addr);
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    return text;
}

} // namespace ws
