/*
 * Holds the option rows and the two ways to reach them: walking the whole table, or looking one
 * row up by its long name. A row points at a member of ServerOptions rather than at a value, so
 * the same row serves any number of option sets, and its default is applied when such a set is
 * constructed. The table is built once and stays constant, while functions named in a row (a
 * computed default, keepDerived) are stored as addresses and run only when a user of the row calls
 * them. Lookup goes through longName, so names are spelled in the flags alone.
 */
#include "shell/config/OptionTable.h"

#include "shell/config/DefaultPaths.h"

#include <algorithm>
#include <thread>

namespace server {

namespace {

using O = ServerOptions;

// Default of --relay-threads, called each time a ServerOptions is constructed and not when the
// table is built. hardware_concurrency may return 0 when the count is unknown; the floor of 1
// matters because 0 relay threads has a meaning of its own, relaying games on the main loop. An
// unknown count therefore gives one relay thread, and 8 gives eight.
int cores() {
    return static_cast<int>(std::max(1U, std::thread::hardware_concurrency()));
}

// The table, in the order --help lists it.
std::vector<OptionSpec> makeTable() {
    // Initializers in a row must follow the order of OptionSpec's members, or it does not compile;
    // what is left out keeps the default there, so a row without .onReload is live and one without
    // .min and .max (0 and -1) has no range. A range covers its own row only, so related defaults
    // must be kept in step by hand: a 30 s lease renewed every 10 s outlasts two missed renewals,
    // and a 45 s expiry spans three 15 s announcements. commandLineDefault takes no arguments, so
    // a default that depends on another option, as the admin socket's on the port, cannot be given
    // through it.
    return {
        {.flags = "-l,--listen",
         .field = &O::listen,
         .help = "address:port to listen on (0.0.0.0:10000 to host for others)",
         .fallback = "127.0.0.1:10000",
         .onReload = OnReload::restart,
         .keepDerived =
             [](O& o, const O& r) {
                 o.address = r.address;
                 o.port = r.port;
             }},
        {.flags = "-n,--name",
         .field = &O::name,
         .help = "this server's name in the server list",
         .fallback = "Local"},
        {.flags = "-s,--server",
         .field = &O::servers,
         .help = "a server list entry NAME:HOST (repeat for several; default: this server)"},
        // Defaults shown as their rule: the manual page is made from this help on another machine.
        {.flags = "-d,--database",
         .field = &O::database,
         .help = "the accounts database (default: under $XDG_DATA_HOME, else ~/.local/share)",
         .shownDefault = "$XDG_DATA_HOME/quorbel-lobby/accounts.db",
         .commandLineDefault = defaultDatabasePath,
         .onReload = OnReload::restart},
        // A connection string may hold a password.
        {.flags = "--postgres",
         .field = &O::postgres,
         .help = "a PostgreSQL connection string: accounts there, shared with other servers, "
                 "instead of in the database file",
         .onReload = OnReload::restart,
         .secret = true,
         .envName = "LOBBY_POSTGRES"},
        {.flags = "--postgres-password-file",
         .field = &O::postgresPasswordFile,
         .help = "a file holding the PostgreSQL password",
         .onReload = OnReload::restart,
         .existingFile = true},
        {.flags = "--lease-s",
         .field = &O::leaseS,
         .help = "with PostgreSQL, seconds a login holds its account on every server unrenewed",
         .fallback = 30LL,
         .min = 2,
         .max = 3600,
         .onReload = OnReload::restart},
        {.flags = "--lease-renew-s",
         .field = &O::leaseRenewS,
         .help = "with PostgreSQL, seconds between renewals of this server's leases",
         .fallback = 10LL,
         .min = 1,
         .max = 3600,
         .onReload = OnReload::restart},
        {.flags = "--ban-refresh-s",
         .field = &O::banRefreshS,
         .help = "seconds between reads of the bans from the store, which servers sharing "
                 "PostgreSQL share (0: only at the start and on SIGHUP)",
         .fallback = 30LL,
         .min = 0,
         .max = 86400,
         .onReload = OnReload::restart},
        {.flags = "--hash-cost",
         .field = &O::hashCostName,
         .help = "password hashing cost: interactive, or minimal for tests",
         .fallback = "interactive",
         .choices = {"interactive", "minimal"},
         .onReload = OnReload::restart,
         .keepDerived = [](O& o, const O& r) { o.hashCost = r.hashCost; }},
        {.flags = "--pace-ms",
         .field = &O::paceMs,
         .help = "least gap between two messages to one client",
         .fallback = 8LL,
         .min = 0,
         .max = 1000},
        {.flags = "--ack-wait-ms",
         .field = &O::ackWaitMs,
         .help = "longest wait for a client's acknowledgement before its next message",
         .fallback = 30LL,
         .min = 0,
         .max = 1000},
        {.flags = "--repair-wait-ms",
         .field = &O::repairWaitMs,
         .help = "longest wait, while a client's link repairs a loss, before its next message "
                 "outside a running game",
         .fallback = 1000LL,
         .min = 0,
         .max = 10000},
        {.flags = "--max-connections-per-address",
         .field = &O::maxConnectionsPerAddress,
         .help = "connections one address may hold at once",
         .fallback = 16LL,
         .min = 1,
         .max = 100000},
        {.flags = "--max-connections",
         .field = &O::maxConnections,
         .help = "connections the server holds at once",
         .fallback = 1000LL,
         .min = 1,
         .max = 1000000},
        {.flags = "--max-queued-bytes",
         .field = &O::maxQueuedBytes,
         .help = "bytes queued for a client that does not read before it is dropped",
         .fallback = 256LL * 1024,
         .min = 1024,
         .max = 1LL << 30},
        {.flags = "--incomplete-timeout-ms",
         .field = &O::incompleteTimeoutMs,
         .help = "how long a message may stay incomplete, and the version check may wait",
         .fallback = 10000LL,
         .min = 100,
         .max = 600000},
        {.flags = "--keepalive-s",
         .field = &O::keepaliveIdleS,
         .help = "idle seconds before a silent client's link is probed (0: never)",
         .fallback = 30LL,
         .min = 0,
         .max = 86400},
        {.flags = "--user-timeout-s",
         .field = &O::userTimeoutS,
         .help = "seconds what a client was sent may stay unacknowledged before its link is "
                 "dropped (0: the kernel's default)",
         .fallback = 10LL,
         .min = 0,
         .max = 3600},
        {.flags = "--stall-ms",
         .field = &O::stallMs,
         .help = "how long a running game's frame waits for a silent player before it goes "
                 "on without it (0: for ever)",
         .fallback = 3000LL,
         .min = 0,
         .max = 600000},
        {.flags = "--drain-timeout-s",
         .field = &O::drainTimeoutS,
         .help = "on SIGTERM, how long running games may go on before the server exits "
                 "(a second SIGTERM exits at once)",
         .fallback = 600LL,
         .min = 0,
         .max = 86400},
        {.flags = "--admin-socket",
         .field = &O::adminSocket,
         .help = "the moderators' socket, for root and this server's user (empty: none; "
                 "default: in systemd's runtime folder, else "
                 "/run/quorbel-lobby-server when it exists, else admin-PORT.sock under "
                 "$XDG_RUNTIME_DIR, /run/user/UID or /tmp)",
         .shownDefault = "$RUNTIME_DIRECTORY/admin.sock",
         .onReload = OnReload::restart},
        {.flags = "--config",
         .field = ConfigFileOption{},
         .help = "read options from FILE, one 'name = value' a line with the long names (a "
                 "list as [\"a\", \"b\"]); the command line wins; SIGHUP reads it again"},
        {.flags = "--relay-threads",
         .field = &O::relayThreads,
         .help = "event loops that relay running games (0: the main loop relays them)",
         .fallback = &cores,
         .shownDefault = "the number of cores",
         .min = 0,
         .max = 1024,
         .onReload = OnReload::restart},
        {.flags = "--games-per-thread",
         .field = &O::gamesPerThread,
         .help = "running games one relay thread holds at most (0: as its measured load "
                 "allows); past that on every thread, new games are refused",
         .fallback = 0LL,
         .min = 0,
         .max = 1000000},
        {.flags = "--pin-relay-threads",
         .field = &O::pinRelayThreads,
         .help = "relay thread i runs only on the i-th of the cores the server may use (for a "
                 "host that gives the server cores of its own)",
         .fallback = 0LL,
         .min = 0,
         .max = 1,
         .onReload = OnReload::restart,
         .flag = true},
        {.flags = "--accounts-per-address-hour",
         .field = &O::accountsPerAddressHour,
         .help = "accounts one address may create within an hour (0: any number)",
         .fallback = 3LL,
         .min = 0,
         .max = 100000},
        {.flags = "--login-timeout-ms",
         .field = &O::loginTimeoutMs,
         .help = "how long a connection may stay without logging in (0: for ever)",
         .fallback = 60000LL,
         .min = 0,
         .max = 86400000},
        {.flags = "--role",
         .field = &O::roleName,
         .help = "master (the server list only), game (accounts and games), or both",
         .fallback = "both",
         .choices = {"master", "game", "both"},
         .onReload = OnReload::restart,
         .keepDerived = [](O& o, const O& r) { o.role = r.role; }},
        {.flags = "--announce-listen",
         .field = &O::announceListen,
         .help = "address:port where game servers announce themselves to this master "
                 "(default with --role master: the listen address, port 10001)",
         .onReload = OnReload::restart,
         .keepDerived =
             [](O& o, const O& r) {
                 // Copied whether or not --announce-listen's own text changed. By its help, the
                 // default with --role master follows the listen address, so an edit of --listen
                 // alone can give the fresh options another announce address while this text stays
                 // empty on both sides. The running address and port have to be kept in that case
                 // as well.
                 o.announceAddress = r.announceAddress;
                 o.announcePort = r.announcePort;
             }},
        {.flags = "--announce-to",
         .field = &O::announceTo,
         .help = "a master HOST[:PORT] this game server announces itself to (repeat for "
                 "several; port 10001 unless given)",
         .onReload = OnReload::restart},
        {.flags = "--public-host",
         .field = &O::publicHost,
         .help = "the host players reach this game server at (default: the listen address)",
         .onReload = OnReload::restart},
        {.flags = "--announce-secret-file",
         .field = &O::announceSecretFile,
         .help = "a file holding the secret masters and game servers share",
         .onReload = OnReload::restart},
        {.flags = "--announce-secret-env",
         .field = &O::announceSecretEnv,
         .help = "an environment variable holding that secret",
         .onReload = OnReload::restart},
        {.flags = "--open-announcing",
         .field = &O::openAnnouncing,
         .help = "a master without the shared secret takes announcements from anyone, each "
                 "for the address it comes from",
         .fallback = 0LL,
         .min = 0,
         .max = 1,
         .onReload = OnReload::restart,
         .flag = true},
        {.flags = "--open-servers-per-address",
         .field = &O::openServersPerAddress,
         .help = "with --open-announcing, the servers one address may have listed",
         .fallback = 2LL,
         .min = 1,
         .max = 1000,
         .onReload = OnReload::restart},
        {.flags = "--open-servers-per-24",
         .field = &O::openServersPer24,
         .help = "with --open-announcing, the servers one IPv4 /24 may have listed",
         .fallback = 4LL,
         .min = 1,
         .max = 10000,
         .onReload = OnReload::restart},
        {.flags = "--announce-every-s",
         .field = &O::announceEveryS,
         .help = "seconds between a game server's announcements, and between a master's "
                 "checks of a server that did not answer",
         .fallback = 15LL,
         .min = 1,
         .max = 3600},
        {.flags = "--expire-after-s",
         .field = &O::expireAfterS,
         .help = "seconds after which a master drops a server it has not heard from",
         .fallback = 45LL,
         .min = 1,
         .max = 86400,
         .onReload = OnReload::restart},
        {.flags = "--announcements-per-minute",
         .field = &O::announcementsPerMinute,
         .help = "announcements one address may make a minute to this master",
         .fallback = 60LL,
         .min = 1,
         .max = 100000,
         .onReload = OnReload::restart},
        {.flags = "--metrics-listen",
         .field = &O::metricsListen,
         .help = "an HTTP listener for the host, apart from the players' port: Prometheus "
                 "metrics at /metrics, a health check at /healthz (200, or 503 while "
                 "draining) and a status page at / (default: off; a bare PORT listens on "
                 "127.0.0.1, since the page names who plays)",
         .onReload = OnReload::restart,
         .typeName = "[ADDRESS:]PORT",
         .keepDerived =
             [](O& o, const O& r) {
                 // The switch, address and port go together. If metrics were off at the start and
                 // the file now asks for a port, o keeps statusListen false and the old port, so
                 // the options go on describing a server without that listener. The change is
                 // still reported, because optionChanges compares the metricsListen texts before
                 // this runs.
                 o.statusListen = r.statusListen;
                 o.statusAddress = r.statusAddress;
                 o.statusPort = r.statusPort;
             }},
        {.flags = "--changes-per-s",
         .field = &O::changesPerS,
         .help = "lobby and game link changes one player may make a second; more lobby "
                 "changes wait, more link changes drop the player (0: no limit)",
         .fallback = 50LL,
         .min = 0,
         .max = 100000},
        {.flags = "--lobby-update-ms",
         .field = &O::lobbyUpdateMs,
         .help = "least gap between two lobby lists to a player watching the lobby (0: none)",
         .fallback = 250LL,
         .min = 0,
         .max = 10000},
    };
}

} // namespace

// The one way to the rows. The reference, and pointers to rows taken from it, stay good for the
// rest of the run, since the vector is const and never grows. Initialization of a local static
// happens once even when several threads arrive together. makeTable must not construct a
// ServerOptions, directly or through a function it calls: that constructor walks this table and
// would enter the initialization again while it is still under way, which is undefined behaviour.
const std::vector<OptionSpec>& optionTable() {
    // Made on first use, so that a ServerOptions made before main finds it.
    static const std::vector<OptionSpec> table = makeTable();
    return table;
}

// Takes what follows the first "--": in "-l,--listen" that is found at 3, so the name starts at 5
// and gives "listen". Single hyphens inside a name, as in "pace-ms", do not matter. The long name
// has to come last in the flags, because everything after it would be taken as part of it.
std::string longName(const OptionSpec& spec) {
    const std::string_view flags = spec.flags;
    const std::size_t at = flags.find("--");
    // Flags without a "--" are returned whole, which also keeps at + 2 from being worked out from
    // npos.
    return std::string(at == std::string_view::npos ? flags : flags.substr(at + 2));
}

// Matches the whole name exactly, case included and without dashes: "listen" finds its row,
// "--listen" and "l" do not. The first match wins, so a second row with the same long name would
// never be found. "config" is found too, and its row holds a ConfigFileOption instead of a field,
// which a caller has to handle before using the field.
const OptionSpec* findOption(std::string_view name) {
    for (const OptionSpec& spec : optionTable()) {
        if (longName(spec) == name) {
            return &spec;
        }
    }
    return nullptr;
}

} // namespace server
