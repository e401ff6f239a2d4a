#include "shell/net/Connection.h"

#include "logic/accounts/Wipe.h"
#include "shell/net/DrainingBuffer.h"
#include "shell/net/TcpSnapshot.h"
#include "shell/net/UnacknowledgedBytes.h"

#include <sodium.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace server {

WritePace Connection::paceOf(const ServerOptions& options) {
    return {std::chrono::milliseconds(options.paceMs), std::chrono::milliseconds(options.ackWaitMs),
            std::chrono::milliseconds(options.repairWaitMs)};
}

Connection::Connection(asio::ip::tcp::socket socket, SessionId id, std::string address,
                       Shared& shared)
    : socket_(std::move(socket)), session_(id, std::move(address)), shared_(shared),
      pace_(paceOf(shared.options)), paceTimer_(socket_.get_executor()),
      wakeTimer_(socket_.get_executor()), incompleteTimer_(socket_.get_executor()),
      loneByteTimer_(socket_.get_executor()), loginTimer_(socket_.get_executor()),
      heldTimer_(socket_.get_executor()) {}

void Connection::start() {
    watchIncomplete(true);
    watchLogin();
    read();
}

// Connections that pass the version check and then sit idle would hold every place of the
// server; a player who has logged in may sit in menus as long as it likes.
void Connection::watchLogin() {
    if (shared_.options.loginTimeoutMs <= 0) {
        return;
    }
    loginTimer_.expires_after(std::chrono::milliseconds(shared_.options.loginTimeoutMs));
    loginTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
        const Session::Phase phase = self->session_.phase;
        if (e || phase == Session::Phase::loggedIn || phase == Session::Phase::ended) {
            return;
        }
        self->finish("not logged in in time", DropReason::idle);
    });
}

TcpSnapshot Connection::snapshot() {
    return TcpSnapshot::of(socket_.native_handle());
}

void Connection::endMissed() {
    if (!reading_ || moving_ || !socket_.is_open()) {
        return;
    }
    // Its end is in the socket still: a look at it says which, without taking any data.
    char byte = 0;
    const ssize_t n = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) {
        finish("");
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        const asio::error_code error(errno, asio::error::get_system_category());
        finish(error.message(), dropReason(error));
    }
}

std::chrono::microseconds Connection::roundTrip() {
    return TcpSnapshot::of(socket_.native_handle()).leastRoundTrip;
}

int Connection::latencyMs() {
    return static_cast<int>(TcpSnapshot::of(socket_.native_handle()).roundTrip.count() / 1000);
}

void Connection::read() {
    if (!readHintsSet_) {
        // Set or cleared: a socket handed back from a relay thread keeps what it had there.
        readHintsSet_ = true;
        setReadHints(socket_.native_handle(), shared_.readHints);
    }
    reading_ = true;
    socket_.async_read_some(
        DrainingBuffer(incoming_.data(), incoming_.size()),
        [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
            self->reading_ = false;
            if (self->moving_) {
                // What came is kept, in order, for the loop the connection goes to.
                if (!error) {
                    self->unhandled_.append(self->incoming_.data(), n);
                } else if (error != asio::error::operation_aborted && !self->endedWith_) {
                    self->endedWith_ = error == asio::error::eof ? "" : error.message();
                }
                self->settleHandOver();
                return;
            }
            if (error) {
                self->finish(error == asio::error::eof ? "" : error.message(), dropReason(error));
                return;
            }
            self->onRead(n);
        });
}

void Connection::onRead(std::size_t n) {
    const bool goOn = handle(std::string_view(incoming_.data(), n));
    // What a client sent may hold its password: the reader keeps what it still needs.
    sodium_memzero(incoming_.data(), n);
    if (readCredentials_) {
        // Also what the handling's dead frames kept of it.
        readCredentials_ = false;
        wipeStackBelow();
    }
    if (goOn) {
        readWhenNothingHeld();
    }
}

void Connection::readWhenNothingHeld() {
    const auto at = shared_.handler.heldUntil(session_);
    if (!at) {
        read();
        return;
    }
    heldTimer_.expires_at(*at);
    heldTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
        if (e || !self->socket_.is_open() || self->moving_) {
            return;
        }
        if (const auto why = self->shared_.handler.resumeHeld(self->session_)) {
            self->finish(*why);
            return;
        }
        if (self->moving_) {
            return; // handed over by what it handled: the next loop reads on
        }
        self->watchIncomplete(true);
        self->readWhenNothingHeld();
    });
}

bool Connection::handle(std::string_view bytes) {
    ++reads_;
    const std::vector<ClientMessage> got = reader_.feed(bytes, shared_.handler.inGame(session_.id));
    readCredentials_ = std::any_of(got.begin(), got.end(), [](const ClientMessage& m) {
        return m.kind == ClientMessageKind::loginRequest ||
               m.kind == ClientMessageKind::accountRequest || m.kind == ClientMessageKind::invalid;
    });
    if (const auto why = shared_.handler.received(session_, got)) {
        finish(*why, DropReason::protocolError);
        return false;
    }
    if (moving_) {
        return false; // the handler handed it over: the next loop watches the rest
    }
    watchIncomplete(!got.empty());
    watchLoneGameClosed();
    return true;
}

void Connection::watchLoneGameClosed() {
    if (!reader_.holdsLoneGameClosed()) {
        return;
    }
    loneByteTimer_.expires_after(kLoneByteWait);
    loneByteTimer_.async_wait(
        [self = shared_from_this(), readsThen = reads_](const asio::error_code& e) {
            // A read since then has taken the byte into a unit, or left it waiting anew.
            if (e || self->reads_ != readsThen || !self->socket_.is_open() || self->moving_) {
                return;
            }
            const std::vector<ClientMessage> got = self->reader_.settle();
            if (const auto why = self->shared_.handler.received(self->session_, got)) {
                self->finish(*why, DropReason::protocolError);
                return;
            }
            self->watchIncomplete(!got.empty());
        });
}

// Real clients write each message in one send, so a message that stays incomplete, or a version
// check that does not come, is a peer holding a connection for nothing. A client that owes
// nothing is never timed out: players sit in menus.
void Connection::watchIncomplete(bool completedSome) {
    // Nothing is owed while the server itself holds back from reading.
    const bool owes = (ClientProtocol::awaitsVersionCheck(session_) || reader_.pending() > 0) &&
                      !shared_.handler.heldUntil(session_);
    if (!owes) {
        incompleteSince_.reset();
        incompleteTimer_.cancel();
        return;
    }
    if (incompleteSince_ && !completedSome) {
        return; // the same message, still on its clock
    }
    const auto limit = std::chrono::milliseconds(shared_.options.incompleteTimeoutMs);
    incompleteSince_ = asio::steady_timer::clock_type::now();
    incompleteTimer_.expires_at(*incompleteSince_ + limit);
    incompleteTimer_.async_wait([self = shared_from_this(), limit](const asio::error_code& e) {
        // A wait that had already expired when it was cancelled still comes here.
        const bool due = self->incompleteSince_ &&
                         asio::steady_timer::clock_type::now() >= *self->incompleteSince_ + limit;
        if (!e && due) {
            self->finish(ClientProtocol::awaitsVersionCheck(self->session_)
                             ? "no version check in time"
                             : "a message left incomplete",
                         DropReason::incomplete);
        }
    });
}

void Connection::wakeAt(ClientLinks::Clock::time_point at, std::function<void()> callback) {
    wakeTimer_.expires_at(at);
    wakeTimer_.async_wait(
        [self = shared_from_this(), callback = std::move(callback)](const asio::error_code& e) {
            if (!e) {
                callback();
            }
        });
}

namespace {

// What malloc adds to each block it hands out.
constexpr std::size_t kAllocationOverhead = 16;

std::size_t heapBytes(const std::string& s) {
    const auto* object = reinterpret_cast<const char*>(&s);
    const bool inside = s.data() >= object && s.data() < object + sizeof s;
    return inside ? 0 : s.capacity() + 1 + kAllocationOverhead;
}

} // namespace

// A queued message costs its entry in the queue (the queue's blocks hold a few entries each,
// with some room to spare) and whatever its strings allocate, which for a short reply is many
// times its payload. Shared bytes count in full for every connection that holds them.
std::size_t Connection::costOf(const Outgoing& o) {
    std::size_t cost =
        sizeof(Outgoing) + sizeof(Outgoing) / 4 + heapBytes(o.bytes) + heapBytes(o.kind);
    if (o.shared) {
        cost += sizeof(std::string) + 2 * kAllocationOverhead + heapBytes(*o.shared);
    }
    return cost;
}

void Connection::queue(const std::string& message, const std::string& kind) {
    queue(Outgoing{message, nullptr, kind, nullptr});
}

void Connection::queue(const std::shared_ptr<const std::string>& packet,
                       std::shared_ptr<FrameSent> sent) {
    queue(Outgoing{{}, packet, {}, std::move(sent)});
}

void Connection::queue(const std::shared_ptr<const std::string>& message, const std::string& kind) {
    queue(Outgoing{{}, message, kind, nullptr});
}

void Connection::queue(Outgoing o) {
    if (overflowed_) {
        return;
    }
    o.cost = costOf(o);
    noteQueued();
    if (!o.kind.empty()) {
        // The front is kept once its turn has come: it is being written, or waits for the pace.
        // The newest replaces one of its kind only past messages that may be coalesced too, so
        // that it never goes ahead of a message that must keep its place (a start, a reply).
        const std::size_t first = writing_ || paced_ ? 1 : 0;
        for (std::size_t i = outgoing_.size(); i > first; --i) {
            Outgoing& queued = outgoing_[i - 1];
            if (queued.kind.empty()) {
                break;
            }
            if (queued.kind == o.kind) {
                queuedBytes_ = queuedBytes_ - queued.cost + o.cost;
                queued = std::move(o);
                return;
            }
        }
    }
    queuedBytes_ += o.cost;
    outgoing_.push_back(std::move(o));
    if (queuedBytes_ > shared_.options.maxQueuedBytes) {
        // Not closed here: the rooms may be in the middle of a loop over their players.
        overflowed_ = true;
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            self->finish("not reading, " + std::to_string(self->queuedBytes_) + " bytes queued",
                         DropReason::queueOverLimit);
        });
        return;
    }
    if (!writing_ && !paced_ && !moving_) {
        writeWhenPaced();
    }
}

void Connection::closeAfterWrites() {
    closeAfterWrites_ = true;
    if (outgoing_.empty() && !writing_ && !paced_ && !moving_) {
        // All was written at once: the close comes from the loop, not under whoever asked.
        asio::post(socket_.get_executor(), [self = shared_from_this()] {
            if (!self->writing_ && !self->paced_) {
                self->writeWhenPaced();
            }
        });
    }
}

void Connection::noteQueued() {
    if (const bool inGame = shared_.handler.inGame(session_.id); inGame != pacedInGame_) {
        pacedInGame_ = inGame;
        interval_.restart();
    }
    interval_.queued(asio::steady_timer::clock_type::now());
}

void Connection::writeWhenPaced() {
    // Each turn writes the front at once, or leaves it to the loop and returns.
    while (writeFront()) {
    }
}

bool Connection::writeFront() {
    if (moving_) {
        settleHandOver();
        return false;
    }
    if (outgoing_.empty()) {
        if (closeAfterWrites_) {
            finish("");
        }
        return false;
    }
    const auto now = asio::steady_timer::clock_type::now();
    const bool pastGap = lastWrite_ && now >= *lastWrite_ + pace_.gap;
    // The kernel is asked only where its answer can matter: past the gap and within the longest
    // wait the pace may make, or while a repaired message's acknowledgement is awaited.
    const bool ask = pastGap && (awaitedRepair_ || pace_.needsLink(now, lastWrite_));
    const int fd = socket_.native_handle();
    const std::size_t unacked = ask ? unacknowledgedBytes(fd) : 0;
    const bool running = shared_.handler.inGame(session_.id);
    // One read of the kernel's figures per write, and none while nothing waits for an ack.
    const TcpSnapshot tcp = unacked > 0 ? TcpSnapshot::of(fd) : TcpSnapshot{};
    const auto roundTrip = tcp.leastRoundTrip;
    // Only outside a running game does a repair hold the next message.
    const bool repairing = !running && pace_.repairWait.count() > 0 && tcp.repairingLoss;
    if (awaitedRepair_ && pastGap && unacked == 0) {
        // The repaired message reached the client about now, not at its write: the gap that
        // lets the client read it before the next runs from here.
        awaitedRepair_ = false;
        lastWrite_ = now;
    }
    const WritePace::Link link{unacked, roundTrip, repairing, running, interval_.usual()};
    if (const auto at = pace_.notBefore(now, lastWrite_, link)) {
        paced_ = true;
        awaitedRepair_ = awaitedRepair_ || repairing;
        paceTimer_.expires_at(*at);
        paceTimer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
            self->paced_ = false;
            if (!e) {
                self->writeWhenPaced();
            }
        });
        return false;
    }
    writing_ = true;
    // Most messages go whole into the socket's buffer at once: written here, without a turn
    // through the loop. What does not (a full buffer, an error) goes the loop's way, as does the
    // last message before a close, which must not close the connection under its sender.
    if (!closeAfterWrites_) {
        const std::string& bytes = outgoing_.front().view();
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(bytes.size())) {
            written();
            return true;
        }
        if (n > 0) {
            keepRest(static_cast<std::size_t>(n));
        }
    }
    // The buffer lives in the queue's front until the write is done.
    asio::async_write(socket_, asio::buffer(outgoing_.front().view()),
                      [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                          if (self->moving_) {
                              self->writtenWhileMoving(error, n);
                              return;
                          }
                          if (error) {
                              self->finish(error.message(), dropReason(error));
                              return;
                          }
                          self->onWritten();
                      });
    return false;
}

void Connection::onWritten() {
    written();
    writeWhenPaced();
}

void Connection::written() {
    writing_ = false;
    awaitedRepair_ = false;
    lastWrite_ = asio::steady_timer::clock_type::now();
    if (outgoing_.front().sent) {
        outgoing_.front().sent->written();
    }
    queuedBytes_ -= outgoing_.front().cost;
    outgoing_.pop_front();
}

void Connection::keepRest(std::size_t sent) {
    // Begun: the rest goes first, and is never replaced by a newer one of its kind.
    Outgoing& front = outgoing_.front();
    front.bytes = front.view().substr(sent);
    front.shared.reset();
    front.kind.clear();
    queuedBytes_ -= front.cost;
    front.cost = costOf(front);
    queuedBytes_ += front.cost;
    lastWrite_ = asio::steady_timer::clock_type::now();
}

void Connection::closeSocket() {
    asio::error_code ignored;
    socket_.close(ignored);
    cancelTimers();
}

void Connection::cancelTimers() {
    paceTimer_.cancel();
    wakeTimer_.cancel();
    incompleteTimer_.cancel();
    loneByteTimer_.cancel();
    loginTimer_.cancel();
    heldTimer_.cancel();
}

std::optional<DropReason> Connection::dropReason(const asio::error_code& error) {
    // Keepalive probes unanswered and the user timeout both end the link with ETIMEDOUT.
    if (error == asio::error::timed_out) {
        return DropReason::keepalive;
    }
    return std::nullopt;
}

void Connection::finish(const std::string& why, std::optional<DropReason> dropped) {
    // Operations cut short by the close come back here too, with nothing left to do.
    if (!socket_.is_open()) {
        return;
    }
    // Counted where the connection ends: one on its way to another loop ends there.
    if (dropped && !why.empty() && !moving_ && shared_.metrics != nullptr) {
        shared_.metrics->dropped(*dropped).inc();
    }
    if (moving_) {
        // Closed where it arrives, so that the loop it goes to hears of it.
        if (!endedWith_) {
            endedWith_ = why;
        }
        return;
    }
    if (!why.empty()) {
        shared_.log("connection " + std::to_string(session_.id) + " from " + session_.address +
                    " dropped: " + why);
    }
    closeSocket();
    shared_.gone(*this);
    shared_.handler.disconnected(session_);
}

void Connection::shutdown() {
    closeSocket();
}

} // namespace server
