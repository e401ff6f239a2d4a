// What a host can set: where the server listens, what it calls itself, the server list it
// hands out, where the accounts are kept, and the limits that protect it. The options' names,
// defaults, ranges and reload rules are rows of OptionTable; a new ServerOptions holds the
// table's defaults.
#pragma once

#include "shell/accounts/SodiumPasswordHasher.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace server {

struct ServerOptions {
    ServerOptions();

    // A master hands out the server list, a game server keeps accounts and games, and both
    // (one server for everything) is what a lone host runs.
    enum class Role { master, game, both };
    Role role = Role::both;
    std::string roleName; // --role as given
    // --listen as given, and what it names.
    std::string listen;
    std::string address = "127.0.0.1";
    std::uint16_t port = 10000;
    std::string name;
    // "name:host" entries; empty: this server alone, under its name and listen address.
    std::vector<std::string> servers;
    std::string database;
    // A PostgreSQL connection string: the accounts live there instead of in the SQLite file,
    // shared by every server given the same database. Empty: SQLite.
    std::string postgres;
    // A file holding the database's password, so that it shows neither in ps nor in the
    // connection string.
    std::string postgresPasswordFile;
    // With PostgreSQL, a login holds its account on every server under a lease this long,
    // renewed this often; a server that dies lets go of its players' accounts once its leases
    // have run out.
    int leaseS{};
    int leaseRenewS{};
    // Seconds between reads of the bans from the store, so that bans made on another server
    // sharing it take effect here; 0: only at the start and on SIGHUP.
    int banRefreshS{};
    std::string hashCostName; // --hash-cost as given
    HashCost hashCost = HashCost::interactive;
    // The gap between two messages to one client: the client reads each arrival as one
    // message, so two written back to back could merge.
    int paceMs{};
    // The longest wait past that gap for a client to acknowledge what it was sent before the
    // next message goes: a client short of the processor acknowledges late and would read two
    // messages together. Links slower than this are paced by the gap alone. 0: no wait.
    int ackWaitMs{};
    // The longest wait past the previous write while the link repairs a lost segment, outside a
    // running game: what is written meanwhile would reach the client in one read with the
    // repair (a running game's client reads frames read together one by one). 0: no wait.
    int repairWaitMs{};
    int maxConnectionsPerAddress{};
    // All connections at once: beyond this newcomers are closed at once, which keeps the
    // server below its descriptor limit and serving those it has.
    int maxConnections{};
    // Bytes queued for a client that does not read them: past this it is dropped, so that one
    // stalled client costs the server bounded memory and the others nothing.
    std::size_t maxQueuedBytes{};
    // How long a connection may leave a message incomplete, or its version check unsent after
    // connecting, before it is dropped.
    int incompleteTimeoutMs{};
    // A client that vanishes without a word (its network gone) is found by TCP keepalive
    // probes: after this many idle seconds, then every ten (or every idle period, when that is
    // shorter), dropped after three unanswered or once the user timeout below has passed.
    // Without it its name stays logged in and a running game waits for it forever. 0: off.
    int keepaliveIdleS{};
    // Seconds a client may leave what it was sent unacknowledged before its link counts as
    // dead (TCP_USER_TIMEOUT): keepalive probes wait while data is in flight, as it is in a
    // running game. 0: the kernel's own, a quarter of an hour.
    int userTimeoutS{};
    // How long a running game's frame waits for a silent player before it goes to the others
    // with that player's slot empty; the player is back in frames with its next unit. 0: for
    // ever.
    int stallMs{};
    // On SIGTERM the running games may go on this long before the server exits anyway.
    int drainTimeoutS{};
    // The moderators' socket (see AdminSocket); empty: none.
    std::string adminSocket;

    // What was asked for: "" to serve, "backup", "admin" or "restore".
    std::string command;
    // Only check the options as a start would, then exit.
    bool checkConfig = false;
    std::string restoreFrom;             // restore: the copy to install
    std::string backupTo;                // backup: the copy's file, or a folder for dated copies
    int backupKeep = 0;                  // backup into a folder: the newest copies kept, 0 all
    std::vector<std::string> adminWords; // admin: the command's words
    // Keys of the --config file that the command line set too, and so overrode.
    std::vector<std::string> overridden;
    // Parsed again on SIGHUP: the announce secret stays as read at start (an environment
    // variable that held it is gone by then), so it is not read again.
    bool rereading = false;
    // Event loops that relay running games, one game's players on one; the main loop keeps the
    // lobby and the rooms. 0: games are relayed on the main loop, as everything else.
    int relayThreads{};
    // Games one relay thread holds at most; 0: as many as its measured load allows. Once every
    // relay thread is at capacity, game creation is refused.
    int gamesPerThread{};
    // Relay thread i runs only on the i-th of the cores the server may use (counting round),
    // so that two never share a core while another is free.
    int pinRelayThreads{};
    // Accounts one address may create within an hour, so that one host cannot fill the
    // accounts with names. 0: any number.
    int accountsPerAddressHour{};
    // How long a connection may stay without logging in: connections that pass the version
    // check and sit idle would otherwise hold every place of the server. A logged-in player is
    // never dropped for being idle. 0: for ever.
    int loginTimeoutMs{};

    // Where game servers announce themselves to this master; port 0: nowhere, the list is the
    // fixed one alone.
    std::string announceListen;
    std::string announceAddress;
    std::uint16_t announcePort = 0;
    // The masters this game server announces itself to, as HOST:PORT.
    std::vector<std::string> announceTo;
    // The host players reach this game server at; empty: the listen address.
    std::string publicHost;
    // Shared by a master and its game servers, read from a file or the environment and never
    // shown or logged. A master without one takes announcements only when openAnnouncing.
    std::string announceSecret;
    // A master that takes announcements without the secret (a flag, 0 or 1): each announced
    // host must then be the address it was announced from, and one address, and one /24,
    // hold only a few servers.
    int openAnnouncing{};
    int openServersPerAddress{};
    int openServersPer24{};
    // Where that secret is read from at start.
    std::string announceSecretFile;
    std::string announceSecretEnv;
    // A game server announces this often (and on a change, at most once a second); a master
    // checks a server that did not answer no more often than this.
    int announceEveryS{};
    // A master drops a server unheard for this long.
    int expireAfterS{};
    // Announcements one address may make a minute, on a master.
    int announcementsPerMinute{};
    // The HTTP listener for metrics, the health check and the status page; off unless asked
    // for, and on the loopback address unless one is given, since it tells who plays.
    std::string metricsListen;
    bool statusListen = false;
    std::string statusAddress = "127.0.0.1";
    std::uint16_t statusPort = 0;
    // Lobby changes (games created, joined and left, the lobby asked for) and game link changes
    // one player may make a second, a second's worth at once: lobby changes beyond wait their
    // turn, link changes beyond drop the player. 0: no limit.
    int changesPerS{};
    // Lobby lists to the players watching go at most once in this many milliseconds, the first
    // change after a quiet spell at once. 0: at every change.
    int lobbyUpdateMs{};
};

// The exit status of every mistake in the options, so that a service manager can tell a server
// that will never start from one that failed.
inline constexpr int kOptionError = 2;

// The default port of a master's announce port, beside its client port.
inline constexpr std::uint16_t kDefaultAnnouncePort = 10001;

} // namespace server
