#include "shell/service/ServiceSignals.h"

#include "shell/ops/ServerLog.h"

#include <csignal>

namespace server {

ServiceSignals::ServiceSignals(asio::io_context& loop, LobbyServer& lobby,
                               std::function<std::optional<ServerOptions>()> reread,
                               int drainTimeoutS)
    : loop_(loop), lobby_(lobby), reread_(std::move(reread)), drainTimeoutS_(drainTimeoutS),
      signals_(loop, SIGINT, SIGTERM, SIGHUP) {
    wait();
}

void ServiceSignals::wait() {
    signals_.async_wait([this](const asio::error_code& error, int signal) {
        if (error) {
            return;
        }
        if (signal == SIGHUP) {
            if (auto fresh = reread_()) {
                drainTimeoutS_ = fresh->drainTimeoutS;
                lobby_.reload(*fresh);
            } else {
                logLine("reload: the options do not parse; nothing changed");
            }
        } else if (signal == SIGTERM && !lobby_.draining()) {
            lobby_.drain(std::chrono::seconds(drainTimeoutS_), [this] { stop(); });
        } else {
            stop();
            return;
        }
        wait();
    });
}

void ServiceSignals::stop() {
    logLine("stopping");
    asio::error_code ignored;
    signals_.cancel(ignored);
    lobby_.stop();
    loop_.stop();
}

} // namespace server
