// Workers on a pool of threads of their own, handing each outcome back to the event loop.
#pragma once

#include "logic/sessions/Workers.h"

#include <asio.hpp>

namespace server {

class PoolWorkers : public Workers {
public:
    PoolWorkers(asio::io_context& loop, std::size_t threads);
    void run(std::function<void()> work, std::function<void()> then) override;
    // Waits for the work under way; what it hands back stays queued on the loop.
    void join();

private:
    asio::io_context& loop_;
    asio::thread_pool pool_;
};

} // namespace server
