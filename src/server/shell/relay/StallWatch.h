// Looks for stalled games from time to time, on the loop that runs them: a tenth of the limit
// late at most, and no busier than a hundred times a second. The limit is read each time, so
// that a reload takes effect.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <functional>

namespace server {

class StallWatch {
public:
    using Limit = std::function<std::chrono::milliseconds()>;
    using Check = std::function<void()>;

    StallWatch(const asio::any_io_executor& loop, Limit limit, Check check);

    // From the loop's thread. Does nothing while the limit is 0, or while it watches already.
    void start();
    void stop();

private:
    void next();

    asio::steady_timer timer_;
    Limit limit_;
    Check check_;
    bool watching_ = false;
};

} // namespace server
