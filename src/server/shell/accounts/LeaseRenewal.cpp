#include "shell/accounts/LeaseRenewal.h"

#include "shell/ops/ServerLog.h"

#include <memory>

namespace server {

LeaseRenewal::LeaseRenewal(asio::io_context& loop, AccountStore& store, Workers& workers,
                           std::chrono::seconds every)
    : timer_(loop), store_(store), workers_(workers), every_(every) {}

void LeaseRenewal::start() {
    if (store_.shared()) {
        schedule();
    }
}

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
        auto error = std::make_shared<std::string>();
        // The next renewal is counted from the end of this one: never two at once.
        workers_.run(
            [this, error] {
                try {
                    store_.renewLeases();
                } catch (const StoreError& e) {
                    *error = e.what();
                }
            },
            [this, error] {
                if (!error->empty()) {
                    logLine(LogPriority::error, "accounts: leases not renewed: " + *error);
                }
                if (!stopped_) {
                    schedule();
                }
            });
    });
}

} // namespace server
