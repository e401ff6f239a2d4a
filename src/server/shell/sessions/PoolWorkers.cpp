#include "shell/sessions/PoolWorkers.h"

namespace server {

PoolWorkers::PoolWorkers(asio::io_context& loop, std::size_t threads)
    : loop_(loop), pool_(threads) {}

void PoolWorkers::run(std::function<void()> work, std::function<void()> then) {
    asio::post(pool_, [&loop = loop_, work = std::move(work), then = std::move(then)]() mutable {
        work();
        asio::post(loop, std::move(then));
    });
}

void PoolWorkers::join() {
    pool_.join();
}

} // namespace server
