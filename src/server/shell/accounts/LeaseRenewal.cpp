/*
 * Runs a cycle of timer, worker and completion. When the timer fires, a round is taken from the
 * sessions; the worker carries out its releases and renewals on the store; the completion reports
 * back to the sessions and sets the timer again. One shared Outcome carries the data through these
 * stages. The callbacks hold a bare this, so the object must outlive them.
 */
#include "shell/accounts/LeaseRenewal.h"

#include "shell/ops/ServerLog.h"

#include <memory>
#include <optional>

namespace server {

LeaseRenewal::LeaseRenewal(asio::io_context& loop, AccountStore& store, Workers& workers,
                           ClientProtocol& sessions, std::chrono::seconds every)
    : timer_(loop), store_(store), workers_(workers), sessions_(sessions), every_(every) {}

void LeaseRenewal::start() {
    if (store_.shared()) {
        schedule();
    }
}

// Cancelling cannot call back a handler already queued or a job already with the worker, so both
// callbacks also look at the flag.
void LeaseRenewal::stop() {
    stopped_ = true;
    timer_.cancel();
}

void LeaseRenewal::schedule() {
    timer_.expires_after(every_);
    timer_.async_wait([this](const asio::error_code& e) {
        if (e || stopped_) {
            return;
        }
        struct Outcome {
            ClientProtocol::LeaseRound round;
            // Stays empty when the renewal failed, which differs from a list without entries: the
            // store answered and renewed none.
            std::optional<std::vector<std::uint64_t>> renewed;
            std::vector<std::pair<std::string, SessionId>> notReleased;
            std::string error;
        };
        auto outcome = std::make_shared<Outcome>();
        outcome->round = sessions_.leaseRound();
        // The next renewal is counted from the end of this one: never two at once.
        workers_.run(
            [this, outcome] {
                for (const auto& [name, holder] : outcome->round.releases) {
                    try {
                        // After the first failure the rest are not tried, which spares a wait on
                        // each while the store is away. If B fails among A, B and C, A is
                        // released, and B and C are kept in notReleased.
                        if (outcome->error.empty()) {
                            store_.dropLease(name, holder);
                            continue;
                        }
                    } catch (const StoreError& e) {
                        outcome->error = e.what();
                    }
                    outcome->notReleased.emplace_back(name, holder);
                }
                // Tried even when a release failed, so that the leases of players still here get
                // their chance not to run out.
                try {
                    outcome->renewed = store_.renewLeases(outcome->round.holders);
                } catch (const StoreError& e) {
                    outcome->error = e.what();
                }
            },
            [this, outcome] {
                if (!outcome->error.empty()) {
                    logLine(LogPriority::error, "accounts: leases not renewed: " + outcome->error);
                }
                if (!stopped_) {
                    sessions_.leasesRenewed(outcome->round, outcome->renewed,
                                            std::move(outcome->notReleased));
                    schedule();
                }
            });
    });
}

} // namespace server
