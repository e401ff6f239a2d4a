/*
 * Plays the game's end of a TCP conversation with the lobby on the loopback address and judges
 * what comes back. runStandinGame refuses unusable options, connects, and hands the socket to a
 * Session, which sends any early frames, waits for the start notice and then sends and receives in
 * a single-threaded loop. Incoming bytes collect in one buffer, from which first the notice and
 * then 22-byte packets are taken. The same small functions that fill an outgoing packet also
 * compute the bytes expected in an incoming one, so the two must change together. The first
 * failure writes one message and ends the session.
 */
#include "StandinGame.h"

#include "Fd.h"
#include "LoopbackSockets.h"
#include "MessageCatalogue.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <ostream>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace standin {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using support::Fd;
using support::msUntil;
using support::waitFor;

// What the lobby hands the game when it may play, its terminating 0x00 included.
const std::string kNotice = messages::gameStartNotice();
// 250^4 is 3,906,250,000, the count of frame numbers that four base-250 digits can hold, and it
// still fits in 32 unsigned bits. checkOptions refuses longer games, so no frame number wraps
// round.
constexpr std::uint32_t kMaxFrames = 250u * 250u * 250u * 250u;
constexpr int kRetryMs = 50;
// After the last frame, how long to wait for answers still on their way.
constexpr int kDrainMs = 500;

std::string hex(std::uint8_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02x", v);
    return buf;
}

// The bounds mirror slotByte: slot 2 may show 0x21 to 0x2f. 0x20 is outside the range, because
// slotByte adds at least 1.
bool plausibleSlotByte(int slot, std::uint8_t v) {
    return v >= 0x10 * slot + 1 && v <= 0x10 * slot + 15;
}

// Non-blocking connect, so that a listener with a full queue cannot hold us past the deadline.
std::optional<Fd> connectLoopback(std::uint16_t port, int timeoutMs, std::string& lastError) {
    const sockaddr_in a = support::loopbackSockaddr(port);
    auto deadline = Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        // Each attempt opens a new socket, since the state of one whose connect failed is
        // unspecified. It stays non-blocking after the connect, and the EAGAIN branches of
        // sendFrame and readSome rely on that.
        Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (fd.get() < 0) {
            lastError = std::strerror(errno);
            return std::nullopt;
        }
        int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a);
        int error = rc == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            // A pending connect makes the socket writable when it succeeds and also when it fails,
            // so the outcome has to be read from SO_ERROR.
            if (waitFor(fd.get(), POLLOUT, msUntil(deadline))) {
                socklen_t len = sizeof error;
                ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &len);
            } else {
                error = ETIMEDOUT;
            }
        }
        if (error == 0) {
            int one = 1;
            // One segment per packet: the lobby treats each read as one packet.
            ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            return fd;
        }
        lastError = std::strerror(error);
        // The deadline is tested after an attempt, so even a timeout of 0 tries once.
        if (Clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(milliseconds(std::min(kRetryMs, msUntil(deadline))));
    }
}

// Good for one run: the counters and buffers are never reset. The options are held by reference
// and must outlive the session, while the socket is its own.
class Session {
public:
    Session(const Options& o, Fd fd, std::ostream& err) : o_(o), fd_(std::move(fd)), err_(err) {
        // The slots index the array unchecked, which relies on checkOptions having limited them to
        // 1..4.
        for (int s : o.players) {
            inGame_[static_cast<std::size_t>(s)] = true;
        }
    }

    // The early frames use up frame numbers but do not count in sent_: with before = 3, the first
    // frame after the notice is number 3 and makes sent_ 1.
    int run(std::ostream& out) {
        for (int i = 0; i < o_.before; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(milliseconds(o_.intervalMs));
            }
            if (!sendFrame()) {
                return 1;
            }
        }
        if (!awaitNotice() || !play()) {
            return 1;
        }
        // The mismatch count can be a fixed 0, because a mismatch makes play() return false and
        // this line is not reached.
        out << "standin-game: slot " << o_.slot << ", sent " << sent_ << ", received " << received_
            << (o_.check ? ", mismatches 0\n" : ", not checked\n");
        return 0;
    }

private:
    // Data means only that the connection is still open; there may have been nothing to read, so
    // callers look at inbox_ or received_ for progress.
    enum class Read { Data, Closed };

    // Returns false so that a caller can report and give up in one return statement.
    bool fail(const std::string& message) {
        err_ << "standin-game: " << message << '\n';
        return false;
    }

    Read readSome() {
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd_.get(), buf, sizeof buf, 0);
            if (n > 0) {
                inbox_.append(buf, static_cast<std::size_t>(n));
                return Read::Data;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return Read::Data;
            }
            return Read::Closed; // end of file or reset
        }
    }

    static std::int64_t nowNs() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count();
    }

    // Marks the slot byte as sent, which checkPacket later looks up, then writes until the whole
    // packet is out, as a send may take only part of it. frame_ has already moved on, so the error
    // messages count frames from 1.
    bool sendFrame() {
        std::string p = buildPacket(o_.slot, frame_);
        sentSlotBytes_[slotByte(o_.slot, frame_)] = true;
        ++frame_;
        std::size_t off = 0;
        while (off < p.size()) {
            ssize_t n = ::send(fd_.get(), p.data() + off, p.size() - off, MSG_NOSIGNAL);
            if (n >= 0) {
                off += static_cast<std::size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The timeout covers one stall, not the whole packet: each time the socket buffer
                // is full, the wait starts afresh.
                if (!waitFor(fd_.get(), POLLOUT, o_.idleTimeoutMs)) {
                    return fail("the lobby stopped reading (frame " + std::to_string(frame_) +
                                " could not be sent)");
                }
            } else if (errno != EINTR) {
                return fail("connection closed early while sending frame " +
                            std::to_string(frame_) + " (received " + std::to_string(received_) +
                            "): " + std::strerror(errno));
            }
        }
        if (o_.timeline != nullptr) {
            o_.timeline->sentNs.push_back(nowNs());
        }
        return true;
    }

    // Compares the notice byte by byte as it arrives, so a wrong byte fails at once instead of
    // after the timeout. checked survives from one read to the next, and no byte is compared
    // twice.
    bool awaitNotice() {
        std::optional<Clock::time_point> deadline;
        if (o_.noticeTimeoutMs > 0) {
            deadline = Clock::now() + milliseconds(o_.noticeTimeoutMs);
        }
        std::size_t checked = 0;
        for (;;) {
            for (; checked < std::min(inbox_.size(), kNotice.size()); ++checked) {
                auto got = static_cast<std::uint8_t>(inbox_[checked]);
                auto want = static_cast<std::uint8_t>(kNotice[checked]);
                if (got != want) {
                    return fail("start notice, byte " + std::to_string(checked + 1) + ": got " +
                                hex(got) + ", expected " + hex(want));
                }
            }
            if (checked == kNotice.size()) {
                // Only the notice is removed; bytes that came in the same read stay as the
                // beginning of the first packet.
                inbox_.erase(0, kNotice.size());
                return true;
            }
            if (!waitFor(fd_.get(), POLLIN, deadline ? msUntil(*deadline) : -1)) {
                return fail("no start notice within " + std::to_string(o_.noticeTimeoutMs) +
                            " ms (" + std::to_string(inbox_.size()) + " of " +
                            std::to_string(kNotice.size()) + " bytes)");
            }
            if (readSome() == Read::Closed) {
                return fail("connection closed before the start notice (" +
                            std::to_string(inbox_.size()) + " of " +
                            std::to_string(kNotice.size()) + " bytes)");
            }
        }
    }

    // Each turn sends a frame if one is due, decides whether the game is over, then sleeps until
    // input, the next send or the time limit, whichever comes first.
    bool play() {
        const int frames = o_.frames;
        const auto interval = milliseconds(o_.intervalMs);
        auto nextSend = Clock::now();
        auto lastActivity = nextSend; // last arrival, or the last send once all are out
        auto lastArrival = nextSend;
        for (;;) {
            auto now = Clock::now();
            // At a 16 ms interval, a frame due at 100 and sent at 103 leaves the next one due at
            // 116. One sent as late as 130 moves the next to 138, half an interval on.
            if (sent_ < frames && now >= nextSend) {
                if (!sendFrame()) {
                    return false;
                }
                ++sent_;
                // Keep to the schedule, but never send two packets back to back: the lobby
                // would read them as one.
                nextSend = std::max(nextSend + interval, now + interval / 2);
                if (sent_ == frames) {
                    lastActivity = std::max(lastActivity, now);
                }
            }
            if (sent_ == frames && received_ >= frames) {
                return true;
            }
            // Unchecked, merged packets count short: all sent and the answers drained is enough.
            const bool enough = sent_ == frames && (received_ >= frames - o_.slack || !o_.check);
            // With 600 frames and a slack of 10, 590 answers are enough, and the wait for the rest
            // ends after at most 500 ms without activity. Below that, the idle timeout runs from
            // the last complete packet, even while frames are still being sent.
            auto limit = enough ? lastActivity + milliseconds(std::min(kDrainMs, o_.idleTimeoutMs))
                                : lastArrival + milliseconds(o_.idleTimeoutMs);
            // The clock is read again because sendFrame may have waited for the lobby since now
            // was taken.
            if (Clock::now() >= limit) {
                if (enough) {
                    return true;
                }
                return fail("no packet from the lobby for " + std::to_string(o_.idleTimeoutMs) +
                            " ms (sent " + std::to_string(sent_) + ", received " +
                            std::to_string(received_) + ")");
            }
            auto wake = sent_ < frames ? std::min(limit, nextSend) : limit;
            if (!waitFor(fd_.get(), POLLIN, msUntil(wake))) {
                continue;
            }
            const int before = received_;
            Read r = readSome();
            // Runs before the close is handled, so that complete packets still in the buffer count
            // and closed() finds at most a partial one.
            if (!checkUnits()) {
                return false;
            }
            if (r == Read::Closed) {
                return closed();
            }
            // Only a complete packet counts as an arrival; stray bytes of an unfinished one do not
            // extend the idle limit.
            if (received_ > before) {
                lastArrival = Clock::now();
                lastActivity = std::max(lastActivity, lastArrival);
            }
        }
    }

    // A close is accepted only between packets and once play() would have had enough. Five bytes
    // left after 41 packets are reported as packet 42 with 5 of 22 bytes.
    bool closed() {
        if (!inbox_.empty()) {
            return fail("connection closed in the middle of packet " +
                        std::to_string(received_ + 1) + " (" + std::to_string(inbox_.size()) +
                        " of 22 bytes)");
        }
        if (sent_ == o_.frames && (received_ >= o_.frames - o_.slack || !o_.check)) {
            return true;
        }
        return fail("connection closed early (sent " + std::to_string(sent_) + " of " +
                    std::to_string(o_.frames) + ", received " + std::to_string(received_) + ")");
    }

    // Checks every complete 22-byte unit; a partial one waits for the rest.
    bool checkUnits() {
        // Of 49 buffered bytes, two packets are checked and 5 bytes stay. The buffer is cut once,
        // after the loop, and packets from one read share one timestamp.
        std::size_t off = 0;
        const std::int64_t now = o_.timeline != nullptr ? nowNs() : 0;
        for (; inbox_.size() - off >= kPacketSize; off += kPacketSize) {
            // Counted before the check, because the mismatch message and inOrder take received_ as
            // this packet's number, starting from 1.
            ++received_;
            if (o_.timeline != nullptr) {
                o_.timeline->receivedNs.push_back(now);
            }
            if (o_.check && !checkPacket(inbox_.data() + off)) {
                return false;
            }
        }
        inbox_.erase(0, off);
        return true;
    }

    // Looks at the four slot bytes and byte 14, and leaves the frame number in bytes 1..4
    // uncompared. Positions count from 1, as in the layout, hence the pos - 1.
    bool checkPacket(const char* p) {
        auto at = [p](int pos) { return static_cast<std::uint8_t>(p[pos - 1]); };
        auto mismatch = [&](int pos, const std::string& expected) {
            return fail("packet " + std::to_string(received_) + ", byte " + std::to_string(pos) +
                        ": got " + hex(at(pos)) + ", expected " + expected);
        };
        for (int s = 1; s <= 4; ++s) {
            const int pos = 4 + s;
            const std::uint8_t v = at(pos);
            const std::string range = hex(static_cast<std::uint8_t>(0x10 * s + 1)) + ".." +
                                      hex(static_cast<std::uint8_t>(0x10 * s + 15)) + " (slot " +
                                      std::to_string(s) + ")";
            if (s == o_.slot) {
                // The session's own byte must be a value it really sent, which is stricter than
                // the range test; 0x00 fails too, since slotByte never yields it.
                if (!sentSlotBytes_[v]) {
                    return mismatch(pos,
                                    "a slot byte it has sent (slot " + std::to_string(s) + ")");
                }
            } else if (o_.players.empty()) {
                // With no players named, 0x00 passes as an empty slot.
                if (v != 0 && !plausibleSlotByte(s, v)) {
                    return mismatch(pos, "0x00 or " + range);
                }
            } else if (inGame_[static_cast<std::size_t>(s)]) {
                if (!plausibleSlotByte(s, v)) {
                    return mismatch(pos, range);
                }
            } else if (v != 0) {
                return mismatch(pos, "0x00 (slot " + std::to_string(s) + " is not in the game)");
            }
        }
        if (at(14) != ownByte(o_.slot)) {
            return mismatch(14, hex(ownByte(o_.slot)) + " (its own byte 14)");
        }
        return !o_.inOrder || inOrder(at, mismatch);
    }

    // Packet k (from 1) carries frame k - 1 of every player.
    template <typename At, typename Mismatch> bool inOrder(const At& at, const Mismatch& mismatch) {
        // The first packet must carry frame 0, which holds only if nothing was sent before the
        // notice; checkOptions enforces that. Slot bytes repeat every 15 frames and frame bytes
        // every 200, so together they reveal any shift that is not a multiple of 600 frames.
        const auto frame = static_cast<std::uint32_t>(received_ - 1);
        const std::string which = " (frame " + std::to_string(received_ - 1) + ")";
        for (int s : o_.players) {
            if (at(4 + s) != slotByte(s, frame)) {
                return mismatch(4 + s, hex(slotByte(s, frame)) + which);
            }
        }
        for (int pos : {11, 13}) {
            if (at(pos) != frameByte(frame)) {
                return mismatch(pos, hex(frameByte(frame)) + which);
            }
        }
        return true;
    }

    const Options& o_;
    Fd fd_;
    std::ostream& err_;
    // Indexed by slot number, so element 0 stays unused.
    std::array<bool, 5> inGame_{};
    // Indexed by the byte's value; early frames are recorded as well.
    std::array<bool, 256> sentSlotBytes_{};
    // Received bytes not yet consumed.
    std::string inbox_;
    // Number of the next frame to build, early frames included.
    std::uint32_t frame_ = 0;
    int sent_ = 0; // frames after the start notice
    int received_ = 0;
};

} // namespace

// The high half names the slot and the low half runs from 1 to 15: slot 2, frame 31 gives 0x20 + 1
// + 1 = 0x22.
std::uint8_t slotByte(int slot, std::uint32_t frame) {
    return static_cast<std::uint8_t>(0x10 * slot + static_cast<int>(frame % 15) + 1);
}

// Runs from 20 to 219 and starts over: frame 205 gives 25.
std::uint8_t frameByte(std::uint32_t frame) {
    return static_cast<std::uint8_t>(frame % 200 + 20);
}

std::uint8_t ownByte(int slot) {
    return static_cast<std::uint8_t>(0xA0 + slot);
}

// Fills every position with its own number first, then overwrites the ones that carry data, so the
// order matters.
std::string buildPacket(int slot, std::uint32_t frame) {
    std::string p(kPacketSize, '\0');
    for (std::size_t i = 0; i < kPacketSize; ++i) {
        p[i] = static_cast<char>(i + 1);
    }
    std::uint32_t f = frame;
    // Works from the least significant digit back. Frame 251 has the digits 0, 0, 1, 1 and is
    // written as 1, 1, 2, 2.
    for (int i = 3; i >= 0; --i) {
        p[static_cast<std::size_t>(i)] = static_cast<char>(f % 250 + 1);
        f /= 250;
    }
    // Indexes count from 0 here: 3 + slot is position 4 + slot, and 10, 12 and 13 are positions
    // 11, 13 and 14.
    p[static_cast<std::size_t>(3 + slot)] = static_cast<char>(slotByte(slot, frame));
    p[10] = p[12] = static_cast<char>(frameByte(frame));
    p[13] = static_cast<char>(ownByte(slot));
    return p;
}

std::string checkOptions(const Options& o) {
    if (o.port == 0) {
        return "--port must be 1..65535";
    }
    if (o.slot < 1 || o.slot > 4) {
        return "--slot must be 1..4";
    }
    // Negative values are ruled out before the casts, and the sum is taken in 64 bits because two
    // large ints could overflow an int.
    if (o.frames < 1 || o.before < 0 ||
        static_cast<std::uint64_t>(o.frames) + static_cast<std::uint64_t>(o.before) > kMaxFrames) {
        return "--frames must be at least 1 and --before at least 0";
    }
    if (o.intervalMs < 0 || o.slack < 0 || o.connectTimeoutMs < 0 || o.noticeTimeoutMs < 0) {
        return "--interval-ms, --slack and the timeouts must not be negative";
    }
    // With 0, play() would reach its limit in the first turn, leaving no time for an answer.
    if (o.idleTimeoutMs < 1) {
        return "--idle-timeout-ms must be at least 1";
    }
    std::array<bool, 5> seen{};
    for (int s : o.players) {
        // The range is tested first, so the lookup stays inside the array.
        if (s < 1 || s > 4 || seen[static_cast<std::size_t>(s)]) {
            return "--players must name distinct slots 1..4";
        }
        seen[static_cast<std::size_t>(s)] = true;
    }
    if (!o.players.empty() && !seen[static_cast<std::size_t>(o.slot)]) {
        return "--players must include its own --slot";
    }
    // inOrder walks the named players and takes packet k for frame k - 1, so it needs the list and
    // numbering that starts at the notice.
    if (o.inOrder && (o.players.empty() || o.before > 0)) {
        return "frames in order need --players and no --before";
    }
    return {};
}

int runStandinGame(const Options& options, std::ostream& out, std::ostream& err) {
    // Checked before a socket is opened, since Session and buildPacket use the slot numbers as
    // indexes without testing them.
    if (std::string problem = checkOptions(options); !problem.empty()) {
        err << "standin-game: " << problem << '\n';
        return 2;
    }
    std::string lastError;
    std::optional<Fd> fd = connectLoopback(options.port, options.connectTimeoutMs, lastError);
    if (!fd) {
        err << "standin-game: could not connect to 127.0.0.1:" << options.port << " within "
            << options.connectTimeoutMs << " ms (" << lastError << ")\n";
        return 1;
    }
    Session session(options, std::move(*fd), err);
    return session.run(out);
}

} // namespace standin
