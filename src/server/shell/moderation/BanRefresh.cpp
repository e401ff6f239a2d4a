/*
 * Keeps the in-memory ban list in step with the store through a cycle of timer, worker read and
 * completion. One read runs at a time, guarded by reading_, and its completion either reads again
 * or sets the timer. Callers of now() wait in waiting_ until a read begins, then move to current_,
 * which that read answers.
 */
#include "shell/moderation/BanRefresh.h"

#include "logic/accounts/AccountStore.h"
#include "shell/ops/ServerLog.h"

#include <memory>

namespace server {

namespace {

struct Outcome {
    std::vector<Ban> bans;
    std::string error;
};

} // namespace

BanRefresh::BanRefresh(asio::io_context& loop, BanList& list, BanStore& store, Workers& workers,
                       std::chrono::seconds every, std::function<void()> landed)
    : timer_(loop), list_(list), store_(store), workers_(workers), every_(every),
      landed_(std::move(landed)) {}

void BanRefresh::start() {
    schedule();
}

void BanRefresh::stop() {
    stopped_ = true;
    timer_.cancel();
}

void BanRefresh::now(Done done) {
    if (stopped_) {
        if (done) {
            done("stopped");
        }
        return;
    }
    if (done) {
        // Queued even when a read is under way, as that one may have looked at the store before
        // the change the caller wants seen.
        waiting_.push_back(std::move(done));
    }
    if (!reading_) {
        read();
    }
}

void BanRefresh::schedule() {
    if (every_.count() <= 0 || stopped_) {
        return;
    }
    // Counted from the last read, whatever started it.
    timer_.expires_after(every_);
    timer_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopped_ && !reading_) {
            read();
        }
    });
}

void BanRefresh::read() {
    reading_ = true;
    current_.insert(current_.end(), std::make_move_iterator(waiting_.begin()),
                    std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    auto outcome = std::make_shared<Outcome>();
    // Taken before the worker starts, so that a ban put or removed during the read shows as a
    // different count in the completion.
    const std::uint64_t before = list_.changes();
    workers_.run(
        [this, outcome] {
            try {
                outcome->bans = store_.bans(unixNow());
            } catch (const std::exception& e) {
                outcome->error = e.what();
            }
        },
        [this, outcome, before] {
            reading_ = false;
            if (stopped_) {
                return;
            }
            if (outcome->error.empty() && list_.changes() != before) {
                // The callers stay in current_ and are answered by the repeated read, not by this
                // one.
                read();
                return;
            }
            if (outcome->error.empty()) {
                list_.replace(outcome->bans);
                landed_();
            } else {
                logLine(LogPriority::error,
                        "bans not read again, the last read stays in force: " + outcome->error);
            }
            std::vector<Done> answered;
            // Swapped out first: a callback may call now(), which can start a read that appends to
            // current_ during this loop.
            answered.swap(current_);
            for (const Done& d : answered) {
                d(outcome->error);
            }
            if (!waiting_.empty()) {
                read();
                return;
            }
            schedule();
        });
}

} // namespace server
