// Loopback throughput at 64 and 256 MiB of two socket objects driven only by the notification
// queue, of a QTcpSocket pair on one Qt event loop, and of plain blocking sockets. The objects
// run twice: with the whole payload in one SendData, which puts it all in one send buffer (a
// buffer that is quadratic shows up in its scaling), and in pieces of the plain sender's block
// size, each handed over as a temporary, as the Qt pair sends its pieces. Every way runs once
// to warm up, then kRuns times in rotating order, so that drifting load hits all alike; the
// figures are medians, as ratios to plain sockets. A benchmark, not a test: a low figure
// still exits 0, a wrong transfer does not.
#include "LoopbackSockets.h"

#include "CEventSocket.h"
#include "SocketError.h"
#include "platform/EventLoop.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMiB = 1024 * 1024;
constexpr int kRuns = 7;
// Far above any plausible transfer time; only a stuck transfer reaches it.
constexpr int kTimeoutMs = 300000;
// The plain sender's block and the socket objects' piece are the same size.
constexpr std::size_t kPlainSendBlock = 4 * kMiB;
constexpr std::size_t kPieceSize = kPlainSendBlock;
// Plain sockets as fast as they go: large reads straight into the collected bytes.
constexpr std::size_t kPlainRecvBlock = 4 * kMiB;

// Pseudo-random bytes, so that a lost, repeated or reordered block never matches by chance.
std::string makePayload(std::size_t size) {
    std::string out(size, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < size; i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        std::memcpy(out.data() + i, &x, std::min<std::size_t>(8, size - i));
    }
    return out;
}

// Collects what arrives and compares it with the payload once, after the clock has stopped, the
// same way for every way of sending: checking each block as it comes would slow the reader.
struct Checker {
    const std::string& payload;
    std::string got;
    std::size_t received = 0;
    bool wrong = false; // more arrived than was sent

    explicit Checker(const std::string& p) : payload(p) { got.resize(payload.size()); }
    void take(const char* bytes, std::size_t n) {
        if (received + n > payload.size()) {
            wrong = true;
            return;
        }
        std::memcpy(got.data() + received, bytes, n);
        received += n;
    }
    // Where a plain reader receives straight into the collected bytes.
    char* tail() { return got.data() + received; }
    std::size_t room() const { return payload.size() - received; }
    bool done() const { return wrong || received == payload.size(); }
    // The one comparison, at the end.
    bool complete() const { return !wrong && received == payload.size() && got == payload; }
};

struct Outcome {
    double seconds = 0;
    double firstCallSeconds = 0; // how long the first SendData took to return
    std::string failure;         // empty when every byte arrived intact
};

// Sends the pieces one after the other, each as soon as the one before has gone out, each
// handed over as a temporary: the caller's own values, made before the clock starts.
Outcome viaSocketObjects(const std::string& payload, const std::vector<net::Variant>& source) {
    Outcome out;
    std::vector<net::Variant> pieces = source;
    net::CEventSocket listener;
    net::CEventSocket receiver;
    net::CEventSocket sender;
    Checker check(payload);

    auto onError = [&](net::ErrorEventArgs& e) { out.failure = e.Source + ": " + e.Description; };
    listener.onError = onError;
    receiver.onError = onError;
    sender.onError = onError;
    listener.onConnectionRequest = [&](std::int32_t requestID) {
        receiver.CloseSck();
        receiver.Accept(requestID);
    };
    receiver.onDataArrival = [&](std::int32_t) {
        std::string chunk;
        receiver.GetData(chunk);
        check.take(chunk.data(), chunk.size());
    };
    receiver.onCloseSck = [&] { out.failure = "receiver: peer closed early"; };
    std::size_t next = 1;
    // Nests only while the network takes whole pieces without blocking: a few levels at most.
    sender.onSendComplete = [&] {
        if (next < pieces.size()) {
            sender.SendData(std::move(pieces[next++]));
        }
    };

    listener.SetLocalPort(0);
    listener.Listen();
    sender.Connect(net::Variant("127.0.0.1"), net::Variant(listener.LocalPort()));
    const bool connected = ws::PumpUntil(
        [&] {
            return !out.failure.empty() ||
                   (sender.state() == net::sckConnected && receiver.state() == net::sckConnected);
        },
        10000);
    if (!connected || !out.failure.empty()) {
        out.failure = out.failure.empty() ? "no connection" : out.failure;
        return out;
    }

    const auto start = Clock::now();
    sender.SendData(std::move(pieces[0]));
    out.firstCallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    ws::PumpUntil([&] { return !out.failure.empty() || check.done(); }, kTimeoutMs);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (out.failure.empty() && !check.complete()) {
        out.failure = check.done() ? "received bytes differ from the payload"
                                   : "timed out after " + std::to_string(check.received) + " bytes";
    }
    return out;
}

// Runs Qt's loop until done() holds or the time is up; waits in the kernel while idle.
bool pumpQt(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    return done();
}

// The same pieces through a QTcpSocket pair on this thread's Qt loop, each written once the
// one before has gone out.
Outcome viaQtSockets(const std::string& payload, const std::vector<QByteArray>& pieces) {
    Outcome out;
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        out.failure = "listen: " + server.errorString().toStdString();
        return out;
    }
    QTcpSocket sender;
    QTcpSocket* receiver = nullptr;
    Checker check(payload);
    std::size_t next = 1;
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        receiver = server.nextPendingConnection();
        QObject::connect(receiver, &QTcpSocket::readyRead, [&] {
            const QByteArray chunk = receiver->readAll();
            check.take(chunk.constData(), static_cast<std::size_t>(chunk.size()));
        });
    });
    QObject::connect(&sender, &QTcpSocket::bytesWritten, [&](qint64) {
        if (sender.bytesToWrite() == 0 && next < pieces.size()) {
            sender.write(pieces[next++]);
        }
    });
    QObject::connect(&sender, &QTcpSocket::errorOccurred, [&](QAbstractSocket::SocketError) {
        out.failure = "sender: " + sender.errorString().toStdString();
    });
    sender.connectToHost(QHostAddress::LocalHost, server.serverPort());
    if (!pumpQt(
            [&] {
                return !out.failure.empty() ||
                       (sender.state() == QAbstractSocket::ConnectedState && receiver != nullptr);
            },
            10000) ||
        !out.failure.empty()) {
        out.failure = out.failure.empty() ? "no connection" : out.failure;
        return out;
    }
    const auto start = Clock::now();
    sender.write(pieces[0]);
    out.firstCallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    pumpQt([&] { return !out.failure.empty() || check.done(); }, kTimeoutMs);
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (out.failure.empty() && !check.complete()) {
        out.failure = check.done() ? "received bytes differ from the payload"
                                   : "timed out after " + std::to_string(check.received) + " bytes";
    }
    return out;
}

Outcome viaPlainSockets(const std::string& payload) {
    Outcome out;
    const support::Fd listener = support::listenLoopback({.backlog = 1});
    const std::uint16_t port = support::portOf(listener.get());
    if (listener.get() < 0 || port == 0) {
        out.failure = std::string("listen: ") + std::strerror(errno);
        return out;
    }
    const support::Fd client = support::connectLoopback(port);
    if (client.get() < 0) {
        out.failure = std::string("connect: ") + std::strerror(errno);
        return out;
    }
    const support::Fd server(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (server.get() < 0) {
        out.failure = std::string("accept: ") + std::strerror(errno);
        return out;
    }

    Checker check(payload);
    const auto start = Clock::now();
    std::string sendFailure;
    std::thread writer([&] {
        std::size_t offset = 0;
        while (offset < payload.size()) {
            const std::size_t n = std::min(kPlainSendBlock, payload.size() - offset);
            const ssize_t sent = ::send(client.get(), payload.data() + offset, n, MSG_NOSIGNAL);
            if (sent < 0) {
                if (errno == EINTR) {
                    continue;
                }
                sendFailure = std::string("send: ") + std::strerror(errno);
                break;
            }
            offset += static_cast<std::size_t>(sent);
        }
        ::shutdown(client.get(), SHUT_WR);
    });
    for (;;) {
        const ssize_t n =
            ::recv(server.get(), check.tail(), std::min(kPlainRecvBlock, check.room()), 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            out.failure = std::string("recv: ") + std::strerror(errno);
            // Unblocks the writer, which would otherwise wait for a reader for ever.
            ::shutdown(server.get(), SHUT_RDWR);
            break;
        }
        if (n == 0) {
            break;
        }
        check.received += static_cast<std::size_t>(n);
        if (check.done()) {
            break;
        }
    }
    out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    if (out.failure.empty()) {
        out.failure = sendFailure;
    }
    if (out.failure.empty() && !check.complete()) {
        out.failure = check.done() ? "received bytes differ from the payload"
                                   : "closed after " + std::to_string(check.received) + " bytes";
    }
    return out;
}

double mibPerSecond(std::size_t bytes, double seconds) {
    return static_cast<double>(bytes) / static_cast<double>(kMiB) / seconds;
}

// The caller's values, made before any clock starts.
std::vector<net::Variant> split(const std::string& payload, std::size_t pieceSize) {
    std::vector<net::Variant> pieces;
    for (std::size_t offset = 0; offset < payload.size(); offset += pieceSize) {
        pieces.emplace_back(payload.substr(offset, pieceSize));
    }
    return pieces;
}

std::vector<QByteArray> splitForQt(const std::string& payload, std::size_t pieceSize) {
    std::vector<QByteArray> pieces;
    for (std::size_t offset = 0; offset < payload.size(); offset += pieceSize) {
        const std::size_t n = std::min(pieceSize, payload.size() - offset);
        pieces.emplace_back(payload.data() + offset, static_cast<qsizetype>(n));
    }
    return pieces;
}

enum Way { kOneCall, kPieces, kQt, kPlain, kWays };
constexpr const char* kWayNames[kWays] = {"one SendData", "pieces", "QTcpSocket", "plain"};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Medians {
    double seconds[kWays] = {};
    double oneCallInside = 0; // time inside the single SendData
};

// kRuns of each way after one warm-up of each, the order rotating from run to run.
std::optional<Medians> measure(std::size_t mib) {
    const std::string payload = makePayload(mib * kMiB);
    const std::vector<net::Variant> whole{net::Variant(payload)};
    const std::vector<net::Variant> pieces = split(payload, kPieceSize);
    const std::vector<QByteArray> qtPieces = splitForQt(payload, kPieceSize);
    std::vector<double> seconds[kWays];
    std::vector<double> inside;
    for (int run = -1; run < kRuns; ++run) {
        double took[kWays] = {};
        for (int k = 0; k < kWays; ++k) {
            const int way = (std::max(run, 0) + k) % kWays;
            Outcome o;
            switch (way) {
            case kOneCall: o = viaSocketObjects(payload, whole); break;
            case kPieces: o = viaSocketObjects(payload, pieces); break;
            case kQt: o = viaQtSockets(payload, qtPieces); break;
            default: o = viaPlainSockets(payload); break;
            }
            if (!o.failure.empty()) {
                std::fprintf(stderr, "%s, %zu MiB: %s\n", kWayNames[way], mib, o.failure.c_str());
                return std::nullopt;
            }
            took[way] = o.seconds;
            if (run >= 0) {
                seconds[way].push_back(o.seconds);
                if (way == kOneCall) {
                    inside.push_back(o.firstCallSeconds);
                }
            }
        }
        const std::string label = run < 0 ? "warm-up" : "run " + std::to_string(run + 1);
        std::printf("  %-7s %3zu MiB: one SendData %.3f s, pieces %.3f s, QTcpSocket %.3f s, "
                    "plain %.3f s\n",
                    label.c_str(), mib, took[kOneCall], took[kPieces], took[kQt], took[kPlain]);
        std::fflush(stdout);
    }
    Medians m;
    for (int way = 0; way < kWays; ++way) {
        m.seconds[way] = median(seconds[way]);
    }
    m.oneCallInside = median(inside);
    const std::size_t bytes = mib * kMiB;
    std::printf("%3zu MiB, medians of %d runs:\n", mib, kRuns);
    std::printf("  socket objects, one SendData:      %7.1f MiB/s (%.3f s, %.3f s of it inside "
                "SendData)\n",
                mibPerSecond(bytes, m.seconds[kOneCall]), m.seconds[kOneCall], m.oneCallInside);
    std::printf("  socket objects, SendData of %zu MiB: %7.1f MiB/s (%.3f s)\n", kPieceSize / kMiB,
                mibPerSecond(bytes, m.seconds[kPieces]), m.seconds[kPieces]);
    std::printf("  QTcpSocket pair, write of %zu MiB:   %7.1f MiB/s (%.3f s)\n", kPieceSize / kMiB,
                mibPerSecond(bytes, m.seconds[kQt]), m.seconds[kQt]);
    std::printf("  plain blocking sockets:            %7.1f MiB/s (%.3f s)\n",
                mibPerSecond(bytes, m.seconds[kPlain]), m.seconds[kPlain]);
    std::fflush(stdout);
    return m;
}

} // namespace

int main(int argc, char** argv) {
    try {
        QCoreApplication app(argc, argv);
        const std::optional<Medians> small = measure(64);
        if (!small) {
            return 1;
        }
        const std::optional<Medians> large = measure(256);
        if (!large) {
            return 1;
        }
        // Throughput ratio at the same size is the inverse ratio of the times.
        const auto ratio = [&](int way) { return large->seconds[kPlain] / large->seconds[way]; };
        const auto scaling = [&](int way) { return large->seconds[way] / small->seconds[way]; };
        std::printf("one SendData: ratio %.2f, scaling %.2f\n", ratio(kOneCall), scaling(kOneCall));
        std::printf("QTcpSocket: ratio %.2f, scaling %.2f\n", ratio(kQt), scaling(kQt));
        std::printf("ratio: %.2f\n", ratio(kPieces));
        std::printf("scaling: %.2f\n", scaling(kPieces));
        return 0;
    } catch (const net::SocketError& e) {
        std::fprintf(stderr, "socket error %d: %s\n", e.number(), e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
    }
    return 1;
}
