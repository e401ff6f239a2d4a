/*
 * Turns the command line and an optional configuration file into ServerOptions, and works out the
 * default paths and the server list message. parseOptions puts the defaults in place, lets CLI11
 * write straight into the fields, then checks by hand what was not given to CLI11 as a rule: the
 * listen address and the form of the server entries. When it returns false, exitCode is set and
 * the options may be partly filled, so they should not be used.
 */
#include "ServerOptions.h"

#include "MessageCatalogue.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace server {

std::string serverListMessage(const ServerOptions& o) {
    if (o.servers.empty()) {
        const std::string host = o.address == "0.0.0.0" ? "127.0.0.1" : o.address;
        return messages::serverList({messages::serverListEntry(o.name, host)},
                                    messages::kMaxServerMessage);
    }
    return messages::serverList(o.servers, messages::kMaxServerMessage);
}

// An XDG_DATA_HOME that is not an absolute path is passed over, as the XDG rules ask. With HOME
// unset too, the result is relative to the working directory:
// "./.local/share/quorbel-lobby/accounts.db".
std::string defaultDatabasePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/quorbel-lobby/accounts.db";
}

std::string defaultAdminSocketPath() {
    if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
        // systemd separates several runtime folders with colons, and the first is used:
        // "/run/a:/run/b" gives "/run/a/admin.sock". Without a colon, find returns npos and substr
        // takes the whole text.
        const std::string first = std::string(runtime).substr(0, std::string(runtime).find(':'));
        return first + "/admin.sock";
    }
    // The overload with an error code does not throw; a folder that cannot be examined counts as
    // not there and the search goes on.
    std::error_code ignored;
    if (std::filesystem::is_directory("/run/quorbel-lobby-server", ignored)) {
        return "/run/quorbel-lobby-server/admin.sock";
    }
    const char* user = std::getenv("XDG_RUNTIME_DIR");
    if (user != nullptr && user[0] == '/') {
        return std::string(user) + "/quorbel-lobby-server/admin.sock";
    }
    // The user id keeps the servers of different users apart in the shared /tmp: user 1000 gets
    // "/tmp/quorbel-lobby-server-1000/admin.sock".
    return "/tmp/quorbel-lobby-server-" + std::to_string(::getuid()) + "/admin.sock";
}

// True means the caller may go on with o; false means the program should end with exitCode. That
// is not always a failure: asking for help ends here as well, with code 0.
bool parseOptions(int argc, char** argv, ServerOptions& o, int& exitCode) {
    CLI::App app{"The Quorbel lobby server: version check and server list, accounts, the lobby, "
                 "game rooms and the relay of running games, all on one port."};
    // listen and cost are plain strings for CLI11 to write into, and are turned into address, port
    // and hashCost after parsing. CLI11 keeps references to them, so they must live until parse
    // has returned.
    std::string listen = o.address + ":" + std::to_string(o.port);
    std::string cost = "interactive";
    // The real default has to be stored before parsing, since an absent option leaves the field
    // alone. default_str below changes only the text shown in the help, not this value.
    o.database = defaultDatabasePath();
    app.add_option("-l,--listen", listen,
                   "address:port to listen on (0.0.0.0:10000 to host for others)")
        ->capture_default_str();
    app.add_option("-n,--name", o.name, "this server's name in the server list")
        ->capture_default_str();
    app.add_option("-s,--server", o.servers,
                   "a server list entry NAME:HOST (repeat for several; default: this server)");
    // Defaults shown as their rule: the manual page is made from this help on another machine.
    app.add_option("-d,--database", o.database,
                   "the accounts database (default: under $XDG_DATA_HOME, else ~/.local/share)")
        ->default_str("$XDG_DATA_HOME/quorbel-lobby/accounts.db");
    app.add_option("--hash-cost", cost, "password hashing cost: interactive, or minimal for tests")
        ->check(CLI::IsMember({"interactive", "minimal"}))
        ->capture_default_str();
    app.add_option("--pace-ms", o.paceMs, "least gap between two messages to one client")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    app.add_option("--ack-wait-ms", o.ackWaitMs,
                   "longest wait for a client's acknowledgement before its next message")
        ->check(CLI::Range(0, 1000))
        ->capture_default_str();
    app.add_option("--max-connections-per-address", o.maxConnectionsPerAddress,
                   "connections one address may hold at once")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--max-connections", o.maxConnections, "connections the server holds at once")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
    // Both bounds are given as std::size_t so that the range is checked in that type; they allow 1
    // KiB up to 1 GiB.
    app.add_option("--max-queued-bytes", o.maxQueuedBytes,
                   "bytes queued for a client that does not read before it is dropped")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 30))
        ->capture_default_str();
    app.add_option("--incomplete-timeout-ms", o.incompleteTimeoutMs,
                   "how long a message may stay incomplete, and the version check may wait")
        ->check(CLI::Range(100, 600000))
        ->capture_default_str();
    app.add_option("--keepalive-s", o.keepaliveIdleS,
                   "idle seconds before a silent client's link is probed (0: never)")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    app.add_option("--user-timeout-s", o.userTimeoutS,
                   "seconds what a client was sent may stay unacknowledged before its link is "
                   "dropped (0: the kernel's default)")
        ->check(CLI::Range(0, 3600))
        ->capture_default_str();
    app.add_option("--stall-ms", o.stallMs,
                   "how long a running game's frame waits for a silent player before it goes "
                   "on without it (0: for ever)")
        ->check(CLI::Range(0, 600000))
        ->capture_default_str();
    app.add_option("--drain-timeout-s", o.drainTimeoutS,
                   "on SIGTERM, how long running games may go on before the server exits "
                   "(a second SIGTERM exits at once)")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
    o.adminSocket = defaultAdminSocketPath();
    app.add_option("--admin-socket", o.adminSocket,
                   "the moderators' socket, for root and this server's user (empty: none; "
                   "default: in systemd's runtime folder, else "
                   "/run/quorbel-lobby-server when it exists, else $XDG_RUNTIME_DIR or /tmp)")
        ->default_str("$RUNTIME_DIRECTORY/admin.sock");
    app.set_config("--config", "",
                   "read options from FILE, one 'name = value' a line with the long names (a "
                   "list as [\"a\", \"b\"]); the command line wins; SIGHUP reads it again");
    // Options of the server may also follow the command's name.
    app.fallthrough();
    // A subcommand takes over the fallthrough setting at the moment it is added, so the call above
    // has to stay ahead of both add_subcommand calls; after them, "backup FILE --database X" would
    // no longer reach the server's option.
    CLI::App* backup = app.add_subcommand(
        "backup", "copy the accounts database to FILE while the server runs, and exit");
    // required() counts only when the subcommand itself is given, so a plain server start needs no
    // FILE.
    backup->add_option("FILE", o.backupTo, "the copy; a folder: a dated copy inside it")
        ->required();
    backup
        ->add_option("--keep", o.backupKeep,
                     "into a folder: keep the newest N copies, delete the older (0: all)")
        ->check(CLI::Range(0, 100000));
    CLI::App* admin = app.add_subcommand(
        "admin", "send a moderator's command to the running server over --admin-socket: list, "
                 "kick NAME, ban NAME [DURATION], unban NAME, ban-address ADDRESS DURATION, "
                 "unban-address ADDRESS (DURATION: 90s, 15m, 2h, 7d or forever)");
    admin->add_option("COMMAND", o.adminWords, "the command's words")->required();
    // None or one: without a subcommand the program is to run as the server, and backup and admin
    // cannot be asked for together.
    app.require_subcommand(0, 1);
    app.add_option("--relay-threads", o.relayThreads,
                   "event loops that relay running games (default: one per core; 0: the main "
                   "loop relays them)")
        ->check(CLI::Range(0, 1024))
        ->capture_default_str();
    app.add_option("--games-per-thread", o.gamesPerThread,
                   "running games one relay thread holds at most (0: as its measured load "
                   "allows); past that on every thread, new games are refused")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    app.add_option("--accounts-per-address-hour", o.accountsPerAddressHour,
                   "accounts one address may create within an hour (0: any number)")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    app.add_option("--login-timeout-ms", o.loginTimeoutMs,
                   "how long a connection may stay without logging in (0: for ever)")
        ->check(CLI::Range(0, 86400000))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error message and returns the matching exit code.
        exitCode = app.exit(e);
        return false;
    }
    // The last colon is the one that splits, so an address may hold colons itself: "::1:10000"
    // gives "::1" and 10000. A colon in first place leaves no address, and ":10000" is refused.
    const std::size_t colon = listen.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        std::fprintf(stderr, "lobby-server: --listen wants address:port, not %s\n", listen.c_str());
        exitCode = 2;
        return false;
    }
    o.address = listen.substr(0, colon);
    const long port = std::strtol(listen.c_str() + colon + 1, nullptr, 10);
    if (port <= 0 || port > 65535) {
        std::fprintf(stderr, "lobby-server: no port in %s\n", listen.c_str());
        exitCode = 2;
        return false;
    }
    o.port = static_cast<std::uint16_t>(port);
    // Entries go into the server list message as they were typed. Each needs the separator between
    // name and host, and must not hold the one that divides the message's fields, or it would
    // break into two.
    for (const std::string& entry : o.servers) {
        if (entry.find(messages::partSeparator) == std::string::npos ||
            entry.find(messages::fieldSeparator) != std::string::npos) {
            std::fprintf(stderr, "lobby-server: a server entry is NAME:HOST, not %s\n",
                         entry.c_str());
            exitCode = 2;
            return false;
        }
    }
    // IsMember has let only the two words through, so whatever is not "minimal" is "interactive".
    o.hashCost = cost == "minimal" ? HashCost::minimal : HashCost::interactive;
    // A subcommand tests as true once it was met in parsing. With neither, o.command keeps the
    // value it came with.
    if (*backup) {
        o.command = "backup";
    } else if (*admin) {
        o.command = "admin";
    }
    // The first argument includes options left at their defaults, the second leaves out the
    // descriptions. This must follow parse, or the given values would be missing.
    o.settingsText = app.config_to_str(true, false);
    return true;
}

} // namespace server
