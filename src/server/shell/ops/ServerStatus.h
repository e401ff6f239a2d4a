// What the status page shows of this server now: who is on, the open rooms and each running
// game with its players' round trips, from this loop's connections or as the relay threads
// last measured them.
#pragma once

#include "logic/ops/StatusPage.h"
#include "logic/sessions/ClientProtocol.h"
#include "shell/relay/RelayThreads.h"
#include "shell/sessions/ConnectionTable.h"

#include <string>

namespace server {

// relays: none with --relay-threads 0.
StatusView serverStatus(const std::string& serverName, const ClientProtocol& sessions,
                        const ConnectionTable& table, const RelayThreads* relays);

} // namespace server
