// How the server runs as a service: SIGTERM drains (no new connections, logins or games; the
// running games go on up to --drain-timeout-s) and a second SIGTERM stops at once; SIGINT stops
// at once; SIGHUP re-reads the options and the bans.
#pragma once

#include "shell/config/ServerOptions.h"
#include "shell/service/LobbyServer.h"

#include <asio.hpp>

#include <functional>
#include <optional>

namespace server {

class ServiceSignals {
public:
    // reread: the options as they are now (the command line and its --config file again), or
    // nothing when they do not parse.
    ServiceSignals(asio::io_context& loop, LobbyServer& lobby,
                   std::function<std::optional<ServerOptions>()> reread, int drainTimeoutS);

private:
    void wait();
    void stop();
    // While draining, asks systemd again and again for time past its stop timeout.
    void extendStopTimeout();

    asio::io_context& loop_;
    LobbyServer& lobby_;
    std::function<std::optional<ServerOptions>()> reread_;
    int drainTimeoutS_;
    asio::signal_set signals_;
    asio::steady_timer extend_;
};

} // namespace server
