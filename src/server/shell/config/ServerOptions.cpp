#include "shell/config/ServerOptions.h"

#include "shell/federation/AnnounceSecret.h"
#include "logic/federation/Announcement.h"
#include "MessageCatalogue.h"

#include <CLI/CLI.hpp>
#include <asio/ip/address.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace server {

std::vector<std::string> fixedServerEntries(const ServerOptions& o) {
    if (!o.servers.empty() || o.role == ServerOptions::Role::master) {
        return o.servers;
    }
    const std::string host = o.address == "0.0.0.0" ? "127.0.0.1" : o.address;
    return {messages::serverListEntry(o.name, host)};
}

std::string serverListMessage(const ServerOptions& o) {
    return messages::serverList(fixedServerEntries(o), messages::kMaxServerMessage);
}

namespace {

// HOST:PORT, or HOST alone with the default port; false when it is neither.
bool splitHostPort(const std::string& text, std::uint16_t defaultPort, std::string& host,
                   std::uint16_t& port) {
    const std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = defaultPort;
    if (colon != std::string::npos) {
        const long p = std::strtol(text.c_str() + colon + 1, nullptr, 10);
        if (p <= 0 || p > 65535) {
            return false;
        }
        port = static_cast<std::uint16_t>(p);
    }
    return !host.empty();
}

// Checks the announcing options against the role; prints why and returns false when they do
// not fit.
bool settleAnnouncing(ServerOptions& o, const std::string& announceListen,
                      const std::string& secretFile, const std::string& secretEnv) {
    using Role = ServerOptions::Role;
    const auto refuse = [](const char* why) {
        std::fprintf(stderr, "lobby-server: %s\n", why);
        return false;
    };
    if (o.role == Role::game && !announceListen.empty()) {
        return refuse("--announce-listen is a master's; this is a game server (--role game)");
    }
    if (o.role == Role::master && !o.announceTo.empty()) {
        return refuse("--announce-to is a game server's; this is a master (--role master)");
    }
    if (!announceListen.empty()) {
        if (!splitHostPort(announceListen, kDefaultAnnouncePort, o.announceAddress,
                           o.announcePort)) {
            return refuse("--announce-listen wants address:port");
        }
    } else if (o.role == Role::master) {
        o.announceAddress = o.address;
        o.announcePort = kDefaultAnnouncePort;
    }
    for (const std::string& master : o.announceTo) {
        std::string host;
        std::uint16_t port = 0;
        if (!splitHostPort(master, kDefaultAnnouncePort, host, port)) {
            return refuse("--announce-to wants HOST or HOST:PORT");
        }
    }
    if (o.publicHost.empty() && !o.announceTo.empty()) {
        if (o.address == "0.0.0.0" || o.address == "::") {
            return refuse("announcing a server that listens on every address needs "
                          "--public-host, the host players reach it at");
        }
        o.publicHost = o.address;
    }
    if (!o.publicHost.empty() && !listableHost(o.publicHost)) {
        return refuse("--public-host wants a host name or IPv4 address");
    }
    std::string why;
    // The commands (backup, admin) announce nothing: a secret only the service can read is no
    // error there.
    if (!o.rereading && o.command.empty() &&
        !loadAnnounceSecret(secretFile, secretEnv, o.announceSecret, why)) {
        std::fprintf(stderr, "lobby-server: %s\n", why.c_str());
        return false;
    }
    return true;
}

} // namespace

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
        const std::string first = std::string(runtime).substr(0, std::string(runtime).find(':'));
        return first + "/admin.sock";
    }
    std::error_code ignored;
    if (std::filesystem::is_directory("/run/quorbel-lobby-server", ignored)) {
        return "/run/quorbel-lobby-server/admin.sock";
    }
    const char* user = std::getenv("XDG_RUNTIME_DIR");
    if (user != nullptr && user[0] == '/') {
        return std::string(user) + "/quorbel-lobby-server/admin.sock";
    }
    return "/tmp/quorbel-lobby-server-" + std::to_string(::getuid()) + "/admin.sock";
}

bool parseMetricsListen(const std::string& text, ServerOptions& o) {
    const std::size_t colon = text.rfind(':');
    std::string address = colon == std::string::npos ? "127.0.0.1" : text.substr(0, colon);
    const std::string port = colon == std::string::npos ? text : text.substr(colon + 1);
    if (address.size() > 2 && address.front() == '[' && address.back() == ']') {
        address = address.substr(1, address.size() - 2);
    }
    char* end = nullptr;
    const long n = std::strtol(port.c_str(), &end, 10);
    asio::error_code ec;
    asio::ip::make_address(address, ec);
    if (port.empty() || *end != '\0' || n <= 0 || n > 65535 || ec) {
        return false;
    }
    o.statusListen = true;
    o.statusAddress = address;
    o.statusPort = static_cast<std::uint16_t>(n);
    return true;
}

bool parseOptions(int argc, char** argv, ServerOptions& o, int& exitCode) {
    CLI::App app{"The Quorbel lobby server: version check and server list, accounts, the lobby, "
                 "game rooms and the relay of running games, all on one port.",
                 "lobby-server"};
    std::string listen = o.address + ":" + std::to_string(o.port);
    std::string cost = "interactive";
    o.database = defaultDatabasePath();
    app.add_option("-l,--listen", listen,
                   "address:port to listen on (0.0.0.0:10000 to host for others)")
        ->capture_default_str();
    app.add_option("-n,--name", o.name, "this server's name in the server list")
        ->capture_default_str();
    app.add_option("-s,--server", o.servers,
                   "a server list entry NAME:HOST (repeat for several; default: this server)");
    // Defaults shown as their rule: the manual page is made from this help on another machine.
    CLI::Option* database =
        app.add_option("-d,--database", o.database,
                       "the accounts database (default: under $XDG_DATA_HOME, else ~/.local/share)")
            ->default_str("$XDG_DATA_HOME/quorbel-lobby/accounts.db");
    app.add_option("--postgres", o.postgres,
                   "a PostgreSQL connection string: accounts there, shared with other servers, "
                   "instead of in the database file")
        ->envname("LOBBY_POSTGRES");
    app.add_option("--postgres-password-file", o.postgresPasswordFile,
                   "a file holding the PostgreSQL password")
        ->check(CLI::ExistingFile);
    app.add_option("--lease-s", o.leaseS,
                   "with PostgreSQL, seconds a login holds its account on every server unrenewed")
        ->check(CLI::Range(2, 3600))
        ->capture_default_str();
    app.add_option("--lease-renew-s", o.leaseRenewS,
                   "with PostgreSQL, seconds between renewals of this server's leases")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    app.add_option("--ban-refresh-s", o.banRefreshS,
                   "seconds between reads of the bans from the store, which servers sharing "
                   "PostgreSQL share (0: only at the start and on SIGHUP)")
        ->check(CLI::Range(0, 86400))
        ->capture_default_str();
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
    app.add_option("--repair-wait-ms", o.repairWaitMs,
                   "longest wait, while a client's link repairs a loss, before its next message")
        ->check(CLI::Range(0, 10000))
        ->capture_default_str();
    app.add_option("--max-connections-per-address", o.maxConnectionsPerAddress,
                   "connections one address may hold at once")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    app.add_option("--max-connections", o.maxConnections, "connections the server holds at once")
        ->check(CLI::Range(1, 1000000))
        ->capture_default_str();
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
    CLI::App* backup = app.add_subcommand(
        "backup", "[--keep N] FILE: copy the accounts database to FILE while the server "
                  "runs, and exit; into a folder (or a FILE ending in /) a dated copy, keeping "
                  "the newest N (0: all)");
    backup->add_option("FILE", o.backupTo, "the copy; a folder: a dated copy inside it")
        ->required();
    backup
        ->add_option("--keep", o.backupKeep,
                     "into a folder: keep the newest N copies, delete the older (0: all)")
        ->check(CLI::Range(0, 100000));
    CLI::App* admin = app.add_subcommand(
        "admin", "COMMAND...: send a moderator's command to the running server over "
                 "--admin-socket: list, "
                 "kick NAME, ban NAME [DURATION], unban NAME, ban-address ADDRESS DURATION, "
                 "unban-address ADDRESS (DURATION: 90s, 15m, 2h, 7d or forever)");
    admin->add_option("COMMAND", o.adminWords, "the command's words")->required();
    app.require_subcommand(0, 1);
    app.add_option("--relay-threads", o.relayThreads,
                   "event loops that relay running games (0: the main loop relays them)")
        ->check(CLI::Range(0, 1024))
        ->default_str("the number of cores");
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
    std::string role = "both";
    std::string announceListen;
    std::string secretFile;
    std::string secretEnv;
    app.add_option("--role", role,
                   "master (the server list only), game (accounts and games), or both")
        ->check(CLI::IsMember({"master", "game", "both"}))
        ->capture_default_str();
    app.add_option("--announce-listen", announceListen,
                   "address:port where game servers announce themselves to this master "
                   "(default with --role master: the listen address, port 10001)");
    app.add_option("--announce-to", o.announceTo,
                   "a master HOST[:PORT] this game server announces itself to (repeat for "
                   "several; port 10001 unless given)");
    app.add_option("--public-host", o.publicHost,
                   "the host players reach this game server at (default: the listen address)");
    app.add_option("--announce-secret-file", secretFile,
                   "a file holding the secret masters and game servers share");
    app.add_option("--announce-secret-env", secretEnv,
                   "an environment variable holding that secret");
    app.add_option("--announce-every-s", o.announceEveryS,
                   "seconds between a game server's announcements, and between a master's "
                   "checks of a server that did not answer")
        ->check(CLI::Range(1, 3600))
        ->capture_default_str();
    app.add_option("--expire-after-s", o.expireAfterS,
                   "seconds after which a master drops a server it has not heard from")
        ->check(CLI::Range(1, 86400))
        ->capture_default_str();
    app.add_option("--announcements-per-minute", o.announcementsPerMinute,
                   "announcements one address may make a minute to this master")
        ->check(CLI::Range(1, 100000))
        ->capture_default_str();
    std::string metricsListen;
    app.add_option("--metrics-listen", metricsListen,
                   "an HTTP listener for the host, apart from the players' port: Prometheus "
                   "metrics at /metrics, a health check at /healthz (200, or 503 while "
                   "draining) and a status page at / (default: off; a bare PORT listens on "
                   "127.0.0.1, since the page names who plays)")
        ->type_name("[ADDRESS:]PORT");
    app.add_option("--changes-per-s", o.changesPerS,
                   "lobby and game link changes one player may make a second; more lobby "
                   "changes wait, more link changes drop the player (0: no limit)")
        ->check(CLI::Range(0, 100000))
        ->capture_default_str();
    app.add_option("--lobby-update-ms", o.lobbyUpdateMs,
                   "least gap between two lobby lists to a player watching the lobby (0: none)")
        ->check(CLI::Range(0, 10000))
        ->capture_default_str();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        exitCode = app.exit(e);
        return false;
    }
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
    for (const std::string& entry : o.servers) {
        if (entry.find(messages::partSeparator) == std::string::npos ||
            entry.find(messages::fieldSeparator) != std::string::npos) {
            std::fprintf(stderr, "lobby-server: a server entry is NAME:HOST, not %s\n",
                         entry.c_str());
            exitCode = 2;
            return false;
        }
    }
    if (o.leaseRenewS >= o.leaseS) {
        std::fprintf(stderr, "lobby-server: --lease-renew-s must be shorter than --lease-s\n");
        exitCode = 2;
        return false;
    }
    o.hashCost = cost == "minimal" ? HashCost::minimal : HashCost::interactive;
    if (!metricsListen.empty() && !parseMetricsListen(metricsListen, o)) {
        std::fprintf(stderr, "lobby-server: --metrics-listen wants [ADDRESS:]PORT, not %s\n",
                     metricsListen.c_str());
        exitCode = 2;
        return false;
    }
    if (*backup) {
        o.command = "backup";
    } else if (*admin) {
        o.command = "admin";
    }
    o.settingsText = app.config_to_str(true, false);
    o.role = role == "master" ? ServerOptions::Role::master
             : role == "game" ? ServerOptions::Role::game
                              : ServerOptions::Role::both;
    if (o.role == ServerOptions::Role::master && database->count() == 0) {
        o.database = ":memory:"; // a master alone keeps no accounts
    }
    if (!settleAnnouncing(o, announceListen, secretFile, secretEnv)) {
        exitCode = 2;
        return false;
    }
    return true;
}

} // namespace server
