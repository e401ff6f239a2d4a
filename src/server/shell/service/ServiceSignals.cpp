/*
 * One signal wait is pending at a time: its handler reloads, begins a drain or stops, and arms the
 * next wait unless it stopped. A drain also starts a timer that renews itself until stop() cancels
 * it. The handlers hold this object's address, so it must outlive them.
 */
#include "shell/service/ServiceSignals.h"

#include "shell/ops/ServerLog.h"
#include "shell/service/ServiceNotify.h"

#include <chrono>
#include <csignal>

namespace server {

namespace {

// Each extension outlasts the next by far: a drain that hangs is stopped within half a minute.
constexpr auto kExtendEvery = std::chrono::seconds(5);
constexpr auto kExtendBy = std::chrono::seconds(30);

} // namespace

ServiceSignals::ServiceSignals(asio::io_context& loop, LobbyServer& lobby,
                               std::function<std::optional<ServerOptions>()> reread,
                               int drainTimeoutS)
    : loop_(loop), lobby_(lobby), reread_(std::move(reread)), drainTimeoutS_(drainTimeoutS),
      signals_(loop, SIGINT, SIGTERM, SIGHUP), extend_(loop) {
    wait();
}

void ServiceSignals::wait() {
    signals_.async_wait([this](const asio::error_code& error, int signal) {
        // The cancel in stop() ends here, and returning without wait() breaks the chain.
        if (error) {
            return;
        }
        if (signal == SIGHUP) {
            if (auto fresh = reread_()) {
                // Read when a later SIGTERM begins a drain.
                drainTimeoutS_ = fresh->drainTimeoutS;
                lobby_.reload(*fresh);
            } else {
                logLine(LogPriority::error, "reload: the options do not parse; nothing changed");
            }
        } else if (signal == SIGTERM && !lobby_.draining()) {
            notifyService("STOPPING=1");
            extendStopTimeout();
            // Control goes on to wait() below, so a second signal is still heard during the drain.
            lobby_.drain(std::chrono::seconds(drainTimeoutS_), [this] { stop(); });
        } else {
            // SIGINT, or SIGTERM while already draining.
            stop();
            return;
        }
        wait();
    });
}

void ServiceSignals::extendStopTimeout() {
    // The unit is microseconds, so 30 seconds goes out as 30000000.
    notifyService("EXTEND_TIMEOUT_USEC=" +
                  std::to_string(std::chrono::microseconds(kExtendBy).count()));
    extend_.expires_after(kExtendEvery);
    extend_.async_wait([this](const asio::error_code& e) {
        if (!e) {
            extendStopTimeout();
        }
    });
}

void ServiceSignals::stop() {
    logLine("stopping");
    notifyService("STOPPING=1");
    asio::error_code ignored;
    signals_.cancel(ignored);
    extend_.cancel();
    lobby_.stop();
    loop_.stop();
}

} // namespace server
