// The announcing options checked against the role, and the announce secret read.
#pragma once

#include "shell/config/ServerOptions.h"

namespace server {

// Fills in the announce addresses and the public host and reads the secret (at start only);
// prints why and returns false when the options do not fit the role.
bool settleAnnouncing(ServerOptions& options);

} // namespace server
