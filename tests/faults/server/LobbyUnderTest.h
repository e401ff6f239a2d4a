// A lobby server on a thread of the test process, with whatever options a fault needs, on a
// free loopback port and a database of its own that goes when the server goes.
#pragma once

#include "shell/config/ServerOptions.h"

#include <cstdint>
#include <memory>
#include <string>

namespace faults {

class LobbyUnderTest {
public:
    // Options for tests: loopback, a free port, the cheapest hashing, no pacing, any number of
    // accounts from one address, no limit on a player's changes.
    static server::ServerOptions testOptions();

    explicit LobbyUnderTest(server::ServerOptions options = testOptions());
    ~LobbyUnderTest();
    LobbyUnderTest(const LobbyUnderTest&) = delete;
    LobbyUnderTest& operator=(const LobbyUnderTest&) = delete;

    std::uint16_t port() const { return port_; }
    // The SQLite file it keeps its accounts in.
    std::string database() const;
    // True while the loop thread has neither ended nor thrown.
    bool running() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::uint16_t port_ = 0;
};

} // namespace faults
