#include "shell/config/ServerOptions.h"
#include "shell/moderation/AdminSocket.h"
#include "shell/ops/DatabaseBackup.h"
#include "shell/service/LobbyServer.h"
#include "shell/service/ServiceSignals.h"

#include <asio.hpp>

#include <cstdio>
#include <exception>
#include <optional>
#include <string>

namespace {

// The exit status of a backup refused because the accounts are in PostgreSQL, which the backup
// unit counts as no failure.
constexpr int kBackupElsewhere = 3;

int backup(const server::ServerOptions& o) {
    if (!o.postgres.empty()) {
        std::fprintf(stderr,
                     "lobby-server: nothing to back up here: the accounts and bans are in "
                     "PostgreSQL (--postgres); back them up with pg_dump, see lobby-server(1)\n");
        return kBackupElsewhere;
    }
    try {
        const std::string copy = server::backupDatabase(o.database, o.backupTo, o.backupKeep);
        std::printf("backed up %s to %s\n", o.database.c_str(), copy.c_str());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lobby-server: %s\n", e.what());
        return 1;
    }
}

int admin(const server::ServerOptions& o) {
    std::string line;
    for (const std::string& w : o.adminWords) {
        line += (line.empty() ? "" : " ") + w;
    }
    try {
        const std::string reply = server::adminRequest(o.adminSocket, line);
        std::fputs(reply.c_str(), stdout);
        return reply.rfind("ok", 0) == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lobby-server: no server answers on %s: %s\n", o.adminSocket.c_str(),
                     e.what());
        return 1;
    }
}

} // namespace

int main(int argc, char** argv) {
    server::ServerOptions options;
    int exitCode = 0;
    if (!server::parseOptions(argc, argv, options, exitCode)) {
        return exitCode;
    }
    if (options.command == "backup") {
        return backup(options);
    }
    if (options.command == "admin") {
        return admin(options);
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
