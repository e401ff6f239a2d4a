// The server list a server hands out when no master fills it: the fixed entries.
#pragma once

#include "shell/config/ServerOptions.h"

#include <string>
#include <vector>

namespace server {

// The fixed entries of the server list: the --server entries, or, with none, this server when
// it is a game server itself.
std::vector<std::string> fixedServerEntries(const ServerOptions& options);

// The server list as sent: every entry followed by ",", as many of them, in their order, as
// fit in one message.
std::string serverListMessage(const ServerOptions& options);

} // namespace server
