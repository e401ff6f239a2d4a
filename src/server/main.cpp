/*
 * Parses the command line, then either hands over to a subcommand or checks the configuration and
 * runs the server on one event loop until that loop has no more work. An exception while the
 * server is set up or running is logged and becomes exit code 1.
 */
#include "shell/config/CommandLine.h"
#include "shell/config/OptionChanges.h"
#include "shell/moderation/AdminSubcommand.h"
#include "shell/ops/BackupSubcommand.h"
#include "shell/ops/DatabaseLock.h"
#include "shell/ops/RestoreSubcommand.h"
#include "shell/ops/ServerLog.h"
#include "shell/service/DescriptorLimit.h"
#include "shell/service/LobbyServer.h"
#include "shell/service/ServiceNotify.h"
#include "shell/service/ServiceSignals.h"

#include <asio.hpp>

#include <exception>
#include <optional>
#include <string>

namespace {

int serve(int argc, char** argv, const server::ServerOptions& options) {
    for (const std::string& line : server::overrideLines(server::ServerOptions{}, options)) {
        server::logLine(line);
    }
    try {
        asio::io_context loop;
        server::LobbyServer lobby(loop, options);
        // Held while the server runs, so that restore leaves its database alone.
        std::optional<server::DatabaseLock> inUse;
        // Only a database file needs the lock: with postgres set, or a database in memory, there
        // is no file for restore to replace.
        if (options.postgres.empty() && options.database != ":memory:") {
            inUse.emplace(options.database, false);
        }
        // Parses the original command line again into fresh options. A failed parse gives nullopt
        // and its exit code is dropped, so a bad configuration at this point does not end the
        // running server.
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
        // Sent only after start() has bound and listened. If the address cannot be had, start()
        // throws and readiness is never reported.
        server::notifyService("READY=1");
        loop.run();
    } catch (const std::exception& e) {
        server::logLine(server::LogPriority::error, e.what());
        return 1;
    }
    return 0;
}

} // namespace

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
    if (options.command == "restore") {
        return server::runRestore(options);
    }
    // Comes after the subcommands, which therefore run whatever the limit is, and before
    // checkConfig, so that a configuration check also fails when the descriptors do not suffice.
    if (const std::string why = server::fitDescriptorLimit(options); !why.empty()) {
        server::optionError(why);
        return server::kOptionError;
    }
    if (options.checkConfig) {
        return 0;
    }
    return serve(argc, argv, options);
}
