// The latency probe's wait, on the real window: the process's CPU time against the wall time
// while ten silent servers are probed (a wait that blocks stays near 0, one that polls near 1),
// and a loopback probe's figure against a connect timed here with plain sockets. Every server
// is a listener of ours on 127.0.0.x, all on the client's one server port. A benchmark, not a
// test: a high ratio still exits 0, a wrong probe result does not.
#include "LoopbackSockets.h"
#include "support/Median.h"
#include "support/OffscreenClient.h"

#include "Form1.h"
#include "serverChoice.h"

#include <QApplication>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using bench::median;
using support::Fd;
using Clock = std::chrono::steady_clock;

constexpr int kSilentServers = 10;
constexpr int kFirstSilentHost = 2; // 127.0.0.2 ... 127.0.0.11
constexpr int kLiveHost = 12;       // 127.0.0.12
constexpr int kLiveRounds = 21;     // odd: the median is one of the samples
constexpr int kPortAttempts = 8;
constexpr int kMasterWaitMs = 5000;

std::string loopbackHost(int last) {
    return support::loopbackAddress(0, last);
}

Fd listenOn(int last, std::uint16_t port, int backlog) {
    return support::listenLoopback(
        {.port = port, .backlog = backlog, .address = loopbackHost(last), .reuseAddress = true});
}

// A blocking connect; the socket is made before the clock starts, so only the handshake counts.
std::optional<double> timedConnect(int last, std::uint16_t port, Fd& out) {
    Fd s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (s.get() < 0) {
        return std::nullopt;
    }
    const sockaddr_in at = support::loopbackSockaddr(port, last);
    const auto start = Clock::now();
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
        return std::nullopt;
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    out = std::move(s);
    return ms;
}

// Accepts and drops whatever waits, so the live listener's queue never fills.
void drain(int listener) {
    pollfd waiting{listener, POLLIN, 0};
    while (::poll(&waiting, 1, 0) == 1) {
        const int peer = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0) {
            return;
        }
        ::close(peer);
    }
}

struct Servers {
    std::uint16_t port = 0;
    Fd master; // accepts at the kernel's level and never speaks
    Fd live;
    std::vector<Fd> silent;
    std::vector<Fd> queueFillers;
};

// Backlog 0 holds one connection; with it queued and never accepted, Linux drops later SYNs.
bool makeSilent(Servers& s, int last) {
    Fd listener = listenOn(last, s.port, 0);
    if (listener.get() < 0) {
        return false;
    }
    Fd filler;
    if (!timedConnect(last, s.port, filler)) {
        return false;
    }
    s.silent.push_back(std::move(listener));
    s.queueFillers.push_back(std::move(filler));
    return true;
}

std::optional<Servers> startServers() {
    // Below the usual ephemeral range, so our own outgoing connections never hold the port.
    const auto seed = static_cast<unsigned>(::getpid()) ^
                      static_cast<unsigned>(Clock::now().time_since_epoch().count());
    for (int attempt = 0; attempt < kPortAttempts; ++attempt) {
        Servers s;
        s.port = static_cast<std::uint16_t>(20000 + (seed + 7919u * attempt) % 12000u);
        s.master = listenOn(1, s.port, 16);
        s.live = listenOn(kLiveHost, s.port, 128);
        bool ok = s.master.get() >= 0 && s.live.get() >= 0;
        for (int i = 0; ok && i < kSilentServers; ++i) {
            ok = makeSilent(s, kFirstSilentHost + i);
        }
        if (ok) {
            return s;
        }
    }
    return std::nullopt;
}

double processCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string silentServerList() {
    std::string text;
    for (int i = 0; i < kSilentServers; ++i) {
        text.append("s").append(std::to_string(i + 1)).append(":");
        text.append(loopbackHost(kFirstSilentHost + i)).append(",");
    }
    return text;
}

// The start-up connection to the master must be settled: a failed one would arm the retry
// timer, which fires during the probes and takes the socket over.
bool waitForMaster(ui::Form1& form) {
    const auto until = Clock::now() + std::chrono::milliseconds(kMasterWaitMs);
    while (form.lobby().currentState == core::state::connecting) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left.count() <= 0 || form.facilities().timer1Enabled()) {
            return false;
        }
        form.facilities().waitForEvents(static_cast<int>(left.count()));
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    bench::useOffscreenPlatform();
    std::optional<Servers> servers = startServers();
    if (!servers) {
        std::fprintf(stderr, "probe_wait: no free port on 127.0.0.1 ... 127.0.0.%d: %s\n",
                     kLiveHost, std::strerror(errno));
        return 1;
    }
    const std::uint16_t port = servers->port;

    QApplication app(argc, argv);
    bench::OffscreenClient window(bench::loopbackConstants(port));
    ui::Form1& form = window.form();
    if (!waitForMaster(form)) {
        std::fprintf(stderr, "probe_wait: the client did not reach the master on 127.0.0.1:%u\n",
                     static_cast<unsigned>(port));
        return 1;
    }
    core::Lobby& lobby = form.lobby();

    lobby.serverListText = silentServerList();
    const double cpuBefore = processCpuSeconds();
    const auto wallBefore = Clock::now();
    core::buildServerList(lobby);
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    const double cpu = processCpuSeconds() - cpuBefore;
    const std::size_t answered = lobby.frame.rows(core::ControlKind::lists, 0).size();

    const std::string liveHost = loopbackHost(kLiveHost);
    std::vector<std::int32_t> probes;
    std::vector<double> connects;
    bool connectFailed = false;
    for (int round = 0; round < kLiveRounds; ++round) {
        // Alternating who goes first, so neither always meets a freshly drained listener.
        auto own = [&] {
            Fd peer;
            if (auto ms = timedConnect(kLiveHost, port, peer)) {
                connects.push_back(*ms);
            } else {
                connectFailed = true;
            }
        };
        if (round % 2 == 1) {
            own();
        }
        probes.push_back(core::probeServer(lobby, liveHost));
        if (round % 2 == 0) {
            own();
        }
        drain(servers->live.get());
    }

    std::printf("silent servers: %d probed in %.3f s, process CPU %.4f s, answered %zu\n",
                kSilentServers, wall, cpu, answered);
    std::printf("ratio: %.3f (process CPU time / wall time while probing; target <= 0.010)\n",
                cpu / wall);
    const bool probesAnswered =
        std::none_of(probes.begin(), probes.end(), [](std::int32_t ms) { return ms < 0; });
    if (!probesAnswered || connectFailed) {
        std::fprintf(stderr, "probe_wait: the live server on %s:%u %s\n", liveHost.c_str(),
                     static_cast<unsigned>(port),
                     connectFailed ? "refused a plain connect" : "went unanswered by a probe");
        return 1;
    }
    const std::int32_t probeMs = median(probes);
    const double connectMs = median(connects);
    std::printf("live server: probe median %d ms, plain connect median %.3f ms (%d each)\n",
                probeMs, connectMs, kLiveRounds);
    // The probe counts whole ticks of a millisecond counter.
    std::printf("agree: %s (|probe - plain connect| <= 1 ms)\n",
                std::fabs(probeMs - connectMs) <= 1.0 ? "yes" : "no");
    window.reportBoxes("probe_wait");
    if (answered != 0) {
        std::fprintf(stderr, "probe_wait: %zu silent server(s) answered a probe\n", answered);
        return 1;
    }
    return 0;
}
