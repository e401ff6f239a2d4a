// The descriptors the server may hold: the soft RLIMIT_NOFILE raised to the hard one at start,
// then checked against --max-connections with room kept for everything else the server opens
// (its listeners, the metrics and admin connections, the database, the relay threads' loops).
#pragma once

#include "shell/config/ServerOptions.h"

#include <string>

namespace server {

// Descriptors kept beside the players' connections.
int reservedDescriptors(const ServerOptions& options);

// Raises the soft limit as far as the hard one allows; returns "" when options.maxConnections
// fits below it with the reserve, else why not (the server then refuses to start).
std::string fitDescriptorLimit(const ServerOptions& options);

} // namespace server
