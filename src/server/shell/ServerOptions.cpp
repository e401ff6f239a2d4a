#include "ServerOptions.h"

#include "MessageCatalogue.h"

#include <CLI/CLI.hpp>

#include <cstdlib>

namespace server {

std::string serverListMessage(const ServerOptions& o) {
    if (o.servers.empty()) {
        const std::string host = o.address == "0.0.0.0" ? "127.0.0.1" : o.address;
        return messages::serverList({messages::serverListEntry(o.name, host)},
                                    messages::kMaxServerMessage);
    }
    return messages::serverList(o.servers, messages::kMaxServerMessage);
}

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

bool parseOptions(int argc, char** argv, ServerOptions& o, int& exitCode) {
    CLI::App app{"The Quorbel lobby server: version check and server list, accounts, the lobby, "
                 "game rooms and the relay of running games, all on one port."};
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
    app.add_option("-d,--database", o.database, "the accounts database")->capture_default_str();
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
    o.hashCost = cost == "minimal" ? HashCost::minimal : HashCost::interactive;
    return true;
}

} // namespace server
