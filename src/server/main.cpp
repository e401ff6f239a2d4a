#include "shell/config/CommandLine.h"
#include "shell/config/OptionChanges.h"
#include "shell/moderation/AdminSubcommand.h"
#include "shell/ops/BackupSubcommand.h"
#include "shell/ops/ServerLog.h"
#include "shell/service/LobbyServer.h"
#include "shell/service/ServiceSignals.h"

#include <asio.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

int main(int argc, char** argv) {
    server::ServerOptions options;
    int exitCode = 0;
    if (!server::parseOptions(argc, argv, options, exitCode)) {
        return exitCode;
    }
    if (options.command == "backup") {
        return server::runBackup(options);
    }
    if (options.command == "admin") {
        return server::runAdmin(options);
    }
    for (const std::string& line : server::overrideLines(server::ServerOptions{}, options)) {
        server::logLine(line);
    }
    try {
        asio::io_context loop;
        server::LobbyServer lobby(loop, options);
        const auto reread = [argc, argv]() -> std::optional<server::ServerOptions> {
            server::ServerOptions fresh;
            fresh.rereading = true;
            int ignored = 0;
            return server::parseOptions(argc, argv, fresh, ignored)
                       ? std::optional<server::ServerOptions>(fresh)
                       : std::nullopt;
        };
        // Before the listener opens: a SIGHUP or SIGTERM right after it must not kill it.
        server::ServiceSignals signals(loop, lobby, reread, options.drainTimeoutS);
        lobby.start();
        loop.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lobby-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
