#include "LobbyServer.h"
#include "ServerOptions.h"

#include <asio.hpp>

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    server::ServerOptions options;
    int exitCode = 0;
    if (!server::parseOptions(argc, argv, options, exitCode)) {
        return exitCode;
    }
    try {
        asio::io_context loop;
        server::LobbyServer lobby(loop, options);
        lobby.start();
        asio::signal_set signals(loop, SIGINT, SIGTERM);
        signals.async_wait([&](const asio::error_code&, int) {
            std::fprintf(stderr, "lobby-server: stopping\n");
            lobby.stop();
            loop.stop();
        });
        loop.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lobby-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
