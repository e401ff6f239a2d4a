// Workers on threads of their own, handing each outcome back to the event loop. Work given to
// runBehind waits while any given to run waits, and takes all the threads but one at most, so
// that a flood of new accounts never stands between a player and his login.
#pragma once

#include "logic/sessions/Workers.h"

#include <asio.hpp>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace server {

class PoolWorkers : public Workers {
public:
    PoolWorkers(asio::io_context& loop, std::size_t threads);
    ~PoolWorkers() override;
    PoolWorkers(const PoolWorkers&) = delete;
    PoolWorkers& operator=(const PoolWorkers&) = delete;

    void run(std::function<void()> work, std::function<void()> then) override;
    void runBehind(std::function<void()> work, std::function<void()> then) override;
    // Waits for the work given so far; what it hands back stays queued on the loop.
    void join();

private:
    struct Job {
        std::function<void()> work;
        std::function<void()> then;
    };
    void serve();

    asio::io_context& loop_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Job> first_;
    std::deque<Job> behind_;
    std::size_t behindRunning_ = 0;
    std::size_t behindLimit_;
    bool joining_ = false;
    std::vector<std::thread> threads_;
};

} // namespace server
