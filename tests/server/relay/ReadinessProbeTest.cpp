// A relay loop's readiness probe: the wait of data for a loop that keeps up is short, and on a
// loop whose handlers hold it up, the probe waits behind them as players' units would.
#include "shell/relay/ReadinessProbe.h"
#include "logic/relay/RecentLateness.h"

#include <gtest/gtest.h>

#include <asio.hpp>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using server::ReadinessProbe;
using server::RecentLateness;
using namespace std::chrono_literals;

// The p99 of the probe's waits over whole seconds on a loop that runs hold (if any) over and over
// for a little more than two seconds.
std::chrono::microseconds waitsWhileRunning(std::chrono::milliseconds hold) {
    asio::io_context loop;
    RecentLateness waits(std::chrono::seconds(2));
    ReadinessProbe probe(loop.get_executor(),
                         [&](ReadinessProbe::Clock::time_point at,
                             ReadinessProbe::Clock::duration wait) { waits.observe(at, wait); });
    std::atomic<bool> done{false};
    std::function<void()> busy = [&] {
        const auto until = std::chrono::steady_clock::now() + hold;
        while (std::chrono::steady_clock::now() < until) {
        }
        if (!done) {
            asio::post(loop, busy);
        }
    };
    asio::post(loop, [&] {
        probe.start();
        if (hold.count() > 0) {
            busy();
        }
    });
    std::thread runner([&] { loop.run(); });
    // Two whole seconds measured, whatever second the run begins in.
    const auto end = std::chrono::steady_clock::now() + 3100ms;
    std::this_thread::sleep_until(end);
    std::chrono::microseconds p99{};
    asio::post(loop, [&] {
        p99 = waits.p99(RecentLateness::Clock::now());
        done = true;
        probe.stop();
    });
    runner.join();
    return p99;
}

TEST(ReadinessProbe, WaitsBehindWhatHoldsTheLoopUpAndBarelyOnAFreeLoop) {
    const auto free = waitsWhileRunning(0ms);
    const auto held = waitsWhileRunning(4ms);
    EXPECT_GE(held, 2ms) << "a loop held 4 ms at a time";
    EXPECT_LT(free, held);
    EXPECT_GT(free.count(), 0) << "the probe was read";
}

} // namespace
