/*
 * Re-arms its timer after each check_() until stop() clears watching_ or the wait fails.
 */
#include "shell/relay/StallWatch.h"

#include <algorithm>

namespace server {

StallWatch::StallWatch(const asio::any_io_executor& loop, Limit limit, Check check)
    : timer_(loop), limit_(std::move(limit)), check_(std::move(check)) {}

void StallWatch::start() {
    if (watching_ || limit_().count() <= 0) {
        return;
    }
    watching_ = true;
    next();
}

void StallWatch::stop() {
    watching_ = false;
    timer_.cancel();
}

void StallWatch::next() {
    const auto limit = limit_();
    // A limit of 500 ms gives 50, 50 gives 10 and 5000 gives 100; one reloaded to 0 while watching
    // gives 10.
    timer_.expires_after(std::chrono::milliseconds(
        std::clamp<std::chrono::milliseconds::rep>(limit.count() / 10, 10, 100)));
    timer_.async_wait([this](const asio::error_code& e) {
        if (e || !watching_) {
            return;
        }
        check_();
        next();
    });
}

} // namespace server
