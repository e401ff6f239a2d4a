// Where the server keeps its files when the host names none, from the environment.
#pragma once

#include <string>

namespace server {

// $XDG_DATA_HOME/quorbel-lobby/accounts.db, or under ~/.local/share without it.
std::string defaultDatabasePath();
// $RUNTIME_DIRECTORY/admin.sock under systemd; else the service's runtime folder when it
// exists; else a folder of this user's under $XDG_RUNTIME_DIR, or under /tmp without it.
std::string defaultAdminSocketPath();

} // namespace server
