/*
 * Keeps the record of each open socket and turns epoll readiness into window messages.
 * WSAAsyncSelect stores where messages go and posts what already holds; afterwards HandleReadiness
 * interprets each report by the socket's phase, posts, and UpdateWatch arms the descriptor for
 * what is still of interest. The posted flags hold back repeats until the program's next call
 * clears them. Start-ups are counted, and the last clean-up closes the sockets that remain.
 */
#include "SocketTable.h"

#include "Internal.h"
#include "MessageWindow.h"
#include "Winsock.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace ws {

namespace detail {

namespace {

struct Table {
    std::unordered_map<SOCKET, SocketRecord> sockets;
    // Handles are never reused, so a notification still queued for a closed socket can
    // never reach the socket that follows it.
    SOCKET nextHandle = 0x100;
    // WSAStartup calls not yet matched by WSACleanup.
    int startups = 0;
};

Table& table() {
    static Table t;
    return t;
}

// Returns a Linux error number, 0 for none. Reading SO_ERROR clears it, so a second call would
// miss the error.
int soError(int fd) {
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) {
        err = errno;
    }
    return err;
}

// Asks without waiting. An error or hang-up alone does not count, since only the requested bits
// are tested.
bool pollsAs(int fd, short events) {
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, 0) == 1 && (p.revents & events) != 0;
}

// Asked afresh by a new selection: each condition that holds now is posted, read before
// write before close, whatever was posted before.
void postHeldConditions(SocketRecord& r) {
    switch (r.phase) {
    case Phase::Listening:
        // The flag is set even if FD_ACCEPT was not selected and Post drops the message. The
        // descriptor then stays quiet until accept is called or a new selection asks again.
        r.acceptPosted = pollsAs(r.fd, POLLIN);
        if (r.acceptPosted) {
            Post(r, FD_ACCEPT, 0);
        }
        break;
    case Phase::Idle:
    case Phase::Connected:
        if (r.type == SOCK_DGRAM) {
            r.readPosted = r.bound && pollsAs(r.fd, POLLIN);
            if (r.readPosted) {
                Post(r, FD_READ, 0);
            }
            break;
        }
        if (r.phase == Phase::Connected) {
            char probe;
            // Peeking leaves the byte for the program's own recv. The result tells three cases
            // apart: data, an orderly end (0), or an error.
            const ssize_t n = ::recv(r.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
            const int err = errno;
            const bool waiting = n > 0;
            const bool broken = n < 0 && err != EAGAIN && err != EWOULDBLOCK && err != EINTR;
            const bool ended = n == 0 || broken;
            r.readPosted = waiting;
            if (waiting) {
                Post(r, FD_READ, 0);
            }
            // The peer's end of sending leaves ours open; a broken connection does not.
            if (!broken) {
                // If there is no room now, writeEnabled makes UpdateWatch wait for it; otherwise
                // the message goes out at once and no watch is needed.
                r.writeEnabled = !pollsAs(r.fd, POLLOUT);
                if (!r.writeEnabled) {
                    Post(r, FD_WRITE, 0);
                }
            }
            if (ended && !waiting) {
                // The close still waits behind unread data; without any it holds now.
                r.closePosted = true;
                Post(r, FD_CLOSE, n == 0 ? r.resetError : ErrnoToWinsock(err));
            }
        }
        break;
    // A pending connect is told by HandleReadiness, and a failed one has nothing more to tell.
    case Phase::Connecting:
    case Phase::Done: break;
    }
}

} // namespace

bool Started() {
    return table().startups > 0;
}

// The pointer survives later additions, since unordered_map does not move its elements; only
// removing this socket ends it.
SocketRecord* Find(SOCKET s) {
    auto it = table().sockets.find(s);
    return it == table().sockets.end() ? nullptr : &it->second;
}

// Takes over fd, which Remove closes. Handles run 0x100, 0x104 and so on, so none equals
// kQueueKey, the 0 reserved for the message queue.
SocketRecord& Add(int fd, int type) {
    Table& t = table();
    SOCKET h = t.nextHandle;
    t.nextHandle += 4;
    SocketRecord& r = t.sockets[h];
    r.handle = h;
    r.fd = fd;
    r.type = type;
    return r;
}

void Remove(SOCKET s) {
    SocketRecord* r = Find(s);
    if (r == nullptr) {
        return;
    }
    // Must come before the close: afterwards the system may give the same descriptor number to
    // something else.
    Watch(r->fd, 0, r->watch, 0);
    ::close(r->fd);
    table().sockets.erase(s);
}

void CloseAll() {
    // Remove erases from the map, which would break a loop running over it, so the handles are
    // gathered first.
    std::vector<SOCKET> handles;
    for (auto& [h, r] : table().sockets) {
        handles.push_back(h);
    }
    for (SOCKET h : handles) {
        Remove(h);
    }
}

void UpdateWatch(SocketRecord& r) {
    // Staying 0 stops the watch altogether. That matters after a close, because epoll reports
    // errors and hang-ups on an armed descriptor even when they were not asked for.
    std::uint32_t want = 0;
    if (r.selected) {
        switch (r.phase) {
        case Phase::Connecting: want = EPOLLOUT; break;
        case Phase::Listening:
            if (!r.acceptPosted) {
                want = EPOLLIN;
            }
            break;
        case Phase::Connected:
            if (r.type == SOCK_DGRAM) {
                if (!r.readPosted) {
                    want = EPOLLIN;
                }
                break;
            }
            if (r.closePosted) {
                break;
            }
            // Hang-up is only looked for while no read is outstanding, so that the close
            // waits behind the data.
            if (!r.readPosted) {
                want |= EPOLLIN | EPOLLRDHUP;
            }
            if (r.writeEnabled) {
                want |= EPOLLOUT;
            }
            break;
        case Phase::Idle:
            // A datagram socket can receive once bound; a never-connected stream socket
            // reports hang-up on Linux and is not watched.
            if (r.type == SOCK_DGRAM && r.bound && !r.readPosted) {
                want = EPOLLIN;
            }
            break;
        case Phase::Done: break;
        }
    }
    Watch(r.fd, want, r.watch, static_cast<std::uint64_t>(r.handle));
}

void Post(const SocketRecord& r, int kind, int error) {
    // Callers update their flags whether or not the program selected this kind, so a dropped
    // message still counts as posted.
    if (!r.selected || (r.events & kind) == 0) {
        return;
    }
    PostMessage(r.hwnd, r.msg, static_cast<WPARAM>(r.handle), MakeSelectReply(kind, error));
}

void HandleReadiness(std::uint64_t key, std::uint32_t events) {
    SocketRecord* found = Find(static_cast<SOCKET>(key));
    // The socket may have been closed after its readiness was reported.
    if (found == nullptr) {
        return;
    }
    SocketRecord& r = *found;
    // The report disarmed the descriptor; UpdateWatch below arms it again if needed.
    r.watch.armed = 0;
    switch (r.phase) {
    case Phase::Connecting: {
        if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) {
            break;
        }
        // A connecting socket becomes writable on failure as well as success, so only the pending
        // error tells which it was.
        int err = soError(r.fd);
        if (err == 0) {
            r.phase = Phase::Connected;
            Post(r, FD_CONNECT, 0);
            Post(r, FD_WRITE, 0);
        } else {
            r.phase = Phase::Done;
            Post(r, FD_CONNECT, ErrnoToWinsock(err));
        }
        break;
    }
    case Phase::Listening:
        if ((events & EPOLLIN) != 0 && !r.acceptPosted) {
            r.acceptPosted = true;
            Post(r, FD_ACCEPT, 0);
        }
        break;
    case Phase::Connected:
    case Phase::Idle:
        if (r.type == SOCK_DGRAM) {
            if ((events & EPOLLIN) != 0 && !r.readPosted) {
                r.readPosted = true;
                Post(r, FD_READ, 0);
            }
            break;
        }
        // Data and hang-up mean nothing on a stream that was never connected, and after the close
        // message nothing may follow.
        if (r.phase == Phase::Idle || r.closePosted) {
            break;
        }
        {
            bool read = false;
            bool close = false;
            int closeError = 0;
            const std::uint32_t ending = EPOLLRDHUP | EPOLLHUP | EPOLLERR;
            if ((events & EPOLLIN) != 0 && (events & ending) == 0 && !r.readPosted) {
                // Readable without an end in sight: data is waiting, no need to look.
                read = true;
            } else if ((events & (EPOLLIN | ending)) != 0 && !r.readPosted) {
                // An end may be hidden behind unread data. With 10 bytes waiting and the peer
                // finished, the peek gives 1 and only FD_READ is posted; once the program has read
                // them, the next report peeks 0 and FD_CLOSE follows.
                char probe;
                ssize_t n = ::recv(r.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
                if (n > 0) {
                    read = true;
                } else if (n == 0) {
                    close = true;
                    closeError = r.resetError;
                } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                    close = true;
                    closeError = ErrnoToWinsock(errno);
                }
            }
            // No write message goes along with a close.
            bool write = (events & EPOLLOUT) != 0 && r.writeEnabled && !close;
            if (read) {
                r.readPosted = true;
                Post(r, FD_READ, 0);
            }
            if (write) {
                r.writeEnabled = false;
                Post(r, FD_WRITE, 0);
            }
            if (close) {
                r.closePosted = true;
                Post(r, FD_CLOSE, closeError);
            }
        }
        break;
    case Phase::Done: break;
    }
    UpdateWatch(r);
}

} // namespace detail

int WSAStartup(std::uint16_t versionRequested, WSADATA* data) {
    // The major version is in the low byte: 0x0101 is 1.1 and accepted, 0x0001 is 1.0 and refused.
    const int major = versionRequested & 0xFF;
    const int minor = (versionRequested >> 8) & 0xFF;
    if (major < 1 || (major == 1 && minor < 1)) {
        return WSAVERNOTSUPPORTED;
    }
    // Checked before counting, so a failed start-up needs no matching clean-up.
    if (!detail::PumpReady()) {
        return WSASYSNOTREADY;
    }
    if (data != nullptr) {
        data->wVersion = versionRequested;
        data->wHighVersion = 0x0202;
    }
    ++detail::table().startups;
    return 0;
}

int WSACleanup() {
    auto& t = detail::table();
    if (t.startups == 0) {
        return Fail(WSANOTINITIALISED);
    }
    if (--t.startups == 0) {
        detail::CloseAll();
    }
    return 0;
}

int WSAAsyncSelect(SOCKET s, HWND hwnd, std::uint32_t msg, long events) {
    detail::SocketRecord* r = detail::Find(s);
    if (r == nullptr) {
        return Fail(WSAENOTSOCK);
    }
    // Messages already queued are still delivered, and the socket stays non-blocking.
    if (events == 0) {
        r->selected = false;
        r->events = 0;
        detail::UpdateWatch(*r);
        return 0;
    }
    int flags = ::fcntl(r->fd, F_GETFL);
    if (flags < 0 || ::fcntl(r->fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        return FailFromErrno();
    }
    r->selected = true;
    r->hwnd = hwnd;
    r->msg = msg;
    r->events = events;
    // Post reads the fields set above, and UpdateWatch relies on the flags set here to avoid
    // arming for what was just posted, so this order matters.
    detail::postHeldConditions(*r);
    detail::UpdateWatch(*r);
    return 0;
}

} // namespace ws
