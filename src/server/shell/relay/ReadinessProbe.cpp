/*
 * Two chains run on one loop: send() re-arms a timer and writes a clock reading into a pipe, and
 * read() waits on the pipe, turns each reading into a wait and hands it to observed_. A chain ends
 * when its operation fails or it finds running_ cleared; start() sets both going. No lock guards
 * the members, so start() and stop() belong on the loop's thread.
 */
#include "shell/relay/ReadinessProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

namespace server {

namespace {

std::array<int, 2> openPipe() {
    std::array<int, 2> ends{};
    // Non-blocking, so that send() never holds up the loop when the pipe is full.
    if (::pipe2(ends.data(), O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "readiness probe's pipe");
    }
    return ends;
}

} // namespace

ReadinessProbe::ReadinessProbe(const asio::any_io_executor& loop,
                               std::function<void(Clock::time_point, Clock::duration)> observed)
    : timer_(loop), reader_(loop), writer_(loop), observed_(std::move(observed)) {
    const auto ends = openPipe();
    reader_.assign(ends[0]);
    writer_.assign(ends[1]);
}

void ReadinessProbe::start() {
    if (running_) {
        return;
    }
    running_ = true;
    read();
    send();
}

void ReadinessProbe::stop() {
    running_ = false;
    // A handler already queued may still arrive without an error after this; running_, cleared
    // first, ends it.
    timer_.cancel();
    asio::error_code ignored;
    reader_.cancel(ignored);
}

void ReadinessProbe::send() {
    timer_.expires_after(kEvery);
    timer_.async_wait([this](const asio::error_code& e) {
        if (e || !running_) {
            return;
        }
        // Eight bytes go into a pipe whole; a full pipe (a loop that stopped reading) loses
        // the stamp, which the stamps still in it stand for.
        const std::int64_t stamp = Clock::now().time_since_epoch().count();
        (void)!::write(writer_.native_handle(), &stamp, sizeof stamp);
        send();
    });
}

void ReadinessProbe::read() {
    reader_.async_read_some(asio::buffer(incoming_),
                            [this](const asio::error_code& e, std::size_t n) {
                                if (e || !running_) {
                                    return;
                                }
                                const auto now = Clock::now();
                                // Writes are eight bytes each, so 24 bytes read are three stamps;
                                // all are measured against the same now.
                                for (std::size_t i = 0; i < n / sizeof(std::int64_t); ++i) {
                                    const Clock::time_point written{Clock::duration(incoming_[i])};
                                    observed_(now, now - written);
                                }
                                read();
                            });
}

} // namespace server
