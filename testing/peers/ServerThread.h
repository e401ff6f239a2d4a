// A lobby server in the test process, on an event-loop thread of its own, on a free loopback
// port. Keeps its header free of the network library so that window tests can include it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace server {
struct ServerOptions;
}

namespace support {

class ServerThread {
public:
    // The server's options a test may set (-1: the server's default).
    struct Tuning {
        int paceMs = 8;
        int relayThreads = -1;
        int gamesPerThread = 0;
        bool status = false; // the metrics and status listener on a free loopback port
    };

    // Options for fault tests: loopback, a free port, the cheapest hashing, no pacing, any
    // number of accounts from one address, no limit on a player's changes, and no database
    // named (so one of the server's own).
    static server::ServerOptions faultOptions();

    // database: a file the test owns; paceMs as the server's option.
    explicit ServerThread(const std::string& database, int paceMs = 8);
    ServerThread(const std::string& database, const Tuning& tuning);
    // Any options, as given (port 0: a free one). Without a database or PostgreSQL named, an
    // SQLite file in a temporary folder that goes when the server goes.
    explicit ServerThread(server::ServerOptions options);
    ~ServerThread();
    ServerThread(const ServerThread&) = delete;
    ServerThread& operator=(const ServerThread&) = delete;

    std::uint16_t port() const;
    // The master's announce port, 0 without one.
    std::uint16_t announcePort() const;
    // The metrics and status listener's, 0 without one.
    std::uint16_t statusPort() const;
    // The SQLite file it keeps its accounts in, as its options name it.
    std::string database() const;
    // True while the loop thread has neither ended nor thrown.
    bool running() const;
    // As on SIGTERM: no new connections, logins or games; the server stays up meanwhile.
    void drain();
    // As on SIGHUP with these options; returns once the loop has taken them.
    void reload(const server::ServerOptions& fresh);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace support
