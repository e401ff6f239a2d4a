// A server of the interactive hashing cost on a database the test filled beforehand, for the
// tests of what that cost does to logins.
#pragma once

#include "shell/config/ServerOptions.h"

#include <string>

namespace servertest {

inline server::ServerOptions interactiveCostOptions(const std::string& database) {
    server::ServerOptions o;
    o.address = "127.0.0.1";
    o.port = 0;
    o.database = database;
    o.hashCost = server::HashCost::interactive;
    o.paceMs = 1;
    o.relayThreads = 0;
    return o;
}

} // namespace servertest
