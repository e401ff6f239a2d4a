// How long a relay loop leaves data waiting: a hundred times a second it writes the time into a
// pipe of its own and reads it back when the loop comes to it. The pipe waits its turn behind
// every connection with data ready, so its wait is what a player's unit that came at that moment
// waits before the loop reads it. On a loop that cannot keep up, that wait grows, while the time
// from a read to its writes stays a few microseconds.
#pragma once

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>

namespace server {

class ReadinessProbe {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kEvery = std::chrono::milliseconds(10);

    // observed: on the loop, each probe's wait from its write to its read.
    ReadinessProbe(const asio::any_io_executor& loop,
                   std::function<void(Clock::time_point, Clock::duration)> observed);
    ReadinessProbe(const ReadinessProbe&) = delete;
    ReadinessProbe& operator=(const ReadinessProbe&) = delete;

    // From the loop's thread.
    void start();
    void stop();

private:
    void send();
    void read();

    asio::steady_timer timer_;
    asio::posix::stream_descriptor reader_;
    asio::posix::stream_descriptor writer_;
    std::function<void(Clock::time_point, Clock::duration)> observed_;
    std::array<std::int64_t, 64> incoming_{};
    bool running_ = false;
};

} // namespace server
