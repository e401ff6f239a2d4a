// Start-up of the client against a bare Qt window (the baseline): the time from launch until
// the program's first bytes reach a master server on 127.0.0.1:10000 (the window is shown and
// its event loop runs by then), and the whole process's resident memory one second later.
// Runs each program several times and reports the medians and the ratios client/baseline.
#include "LoopbackSockets.h"
#include "support/Median.h"
#include "support/ResidentMemory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::median;
using bench::residentKiB;
using support::waitReadable;
using Clock = std::chrono::steady_clock;
// Launches per program. Failed launches are dropped and not repeated, so a median may rest on
// fewer.
constexpr int kRuns = 5;

// Returns a listening descriptor that serves every run of both programs. On failure it ends the
// whole process with status 1, so callers need no check.
int listenOnMasterPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets bind succeed while connections from an earlier run still linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(10000);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 8) != 0) {
        std::perror("startup: port 10000");
        std::exit(1);
    }
    return fd;
}

struct Sample {
    double startMs;
    long rssKiB;
};

// Launches the program once and returns its figures, or nothing if the four bytes never came. The
// clock starts before fork, so process creation and exec count as start-up.
std::optional<Sample> runOnce(const char* program, int listener) {
    const auto launched = Clock::now();
    const pid_t pid = ::fork();
    // If exec fails, _exit ends the child without flushing stdio buffers copied from the parent.
    // The parent only notices that nobody connects within 20 seconds.
    if (pid == 0) {
        ::execl(program, program, static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::optional<Sample> sample;
    if (waitReadable(listener, 20000)) {
        const int peer = ::accept(listener, nullptr, nullptr);
        char hello[4];
        std::size_t got = 0;
        // TCP may split the greeting, say 1 byte and then 3, so reading goes on until four are in.
        // The 20 seconds apply to each wait, not to the total.
        while (got < sizeof hello && waitReadable(peer, 20000)) {
            const ssize_t n = ::recv(peer, hello + got, sizeof hello - got, 0);
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        // Taken before the sleep, so the settling second stays out of the start time.
        const auto greeted = Clock::now();
        if (got == sizeof hello) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            // Memory must be read while the child is still running, hence before the kill below.
            sample = Sample{std::chrono::duration<double, std::milli>(greeted - launched).count(),
                            residentKiB(pid)};
        }
        ::close(peer);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return sample;
}

std::optional<Sample> measure(const char* name, const char* program, int listener) {
    std::vector<double> times;
    std::vector<long> rss;
    for (int i = 0; i < kRuns; ++i) {
        if (auto s = runOnce(program, listener)) {
            times.push_back(s->startMs);
            rss.push_back(s->rssKiB);
        }
    }
    if (times.empty()) {
        std::printf("%s: never reached the master server\n", name);
        return std::nullopt;
    }
    // The two medians are independent and may come from different runs.
    Sample m{median(times), median(rss)};
    std::printf("%s: start %.1f ms, resident %ld KiB (median of %zu)\n", name, m.startMs, m.rssKiB,
                times.size());
    return m;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <client> <baseline>\n", argv[0]);
        return 2;
    }
    const int listener = listenOnMasterPort();
    const auto client = measure("client", argv[1], listener);
    const auto baseline = measure("baseline", argv[2], listener);
    // Checked only after both measurements, so the baseline's figures are printed even when the
    // client failed.
    if (!client || !baseline) {
        return 1;
    }
    std::printf("startup ratio: %.2f (client start time / bare window)\n",
                client->startMs / baseline->startMs);
    // The casts keep the fraction: 150000 / 100000 KiB gives 1.50, where integer division would
    // give 1.
    std::printf("memory ratio: %.2f (client resident memory / bare window)\n",
                static_cast<double>(client->rssKiB) / static_cast<double>(baseline->rssKiB));
    return 0;
}
