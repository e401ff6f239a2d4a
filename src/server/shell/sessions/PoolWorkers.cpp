/*
 * Threads share two queues under one mutex, taking from first_ before behind_. A job's work runs
 * on the worker with the mutex released, and its then is posted to the loop. join() lets both
 * queues empty before the threads end.
 */
#include "shell/sessions/PoolWorkers.h"

namespace server {

// With 4 threads at most 3 run behind work; a single thread still gets a share of 1, or that queue
// would never move.
PoolWorkers::PoolWorkers(asio::io_context& loop, std::size_t threads)
    : loop_(loop), behindLimit_(threads > 1 ? threads - 1 : 1) {
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
        threads_.emplace_back([this] { serve(); });
    }
}

PoolWorkers::~PoolWorkers() {
    join();
}

void PoolWorkers::run(std::function<void()> work, std::function<void()> then) {
    {
        std::lock_guard lock(mutex_);
        first_.push_back({std::move(work), std::move(then)});
    }
    ready_.notify_one();
}

void PoolWorkers::runBehind(std::function<void()> work, std::function<void()> then) {
    {
        std::lock_guard lock(mutex_);
        behind_.push_back({std::move(work), std::move(then)});
    }
    ready_.notify_one();
}

void PoolWorkers::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ready_.wait(lock, [this] {
            // While joining, a thread stays as long as behind_ holds jobs, even with the share
            // used up.
            return !first_.empty() || (!behind_.empty() && behindRunning_ < behindLimit_) ||
                   (joining_ && behind_.empty());
        });
        const bool behind = first_.empty();
        if (behind && behind_.empty()) {
            return; // joining, nothing left
        }
        std::deque<Job>& queue = behind ? behind_ : first_;
        Job job = std::move(queue.front());
        queue.pop_front();
        behindRunning_ += behind ? 1 : 0;
        lock.unlock();
        // An exception leaving work would end the process.
        job.work();
        asio::post(loop_, std::move(job.then));
        job = {}; // what the work held goes before the next job
        lock.lock();
        if (behind) {
            --behindRunning_;
            // A thread waiting on the share may go on now.
            ready_.notify_all();
        }
    }
}

void PoolWorkers::join() {
    {
        std::lock_guard lock(mutex_);
        joining_ = true;
    }
    ready_.notify_all();
    for (std::thread& t : threads_) {
        // Lets the destructor call join() again after an earlier call.
        if (t.joinable()) {
            t.join();
        }
    }
}

} // namespace server
