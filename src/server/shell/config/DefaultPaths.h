// Where the server keeps its files when the host names none, from the environment.
#pragma once

#include <cstdint>
#include <string>

namespace server {

// $XDG_DATA_HOME/quorbel-lobby/accounts.db, or under ~/.local/share without it.
std::string defaultDatabasePath();
// $RUNTIME_DIRECTORY/admin.sock under systemd; else the service's runtime folder when it
// exists; else admin-PORT.sock in a folder of this user's under $XDG_RUNTIME_DIR, /run/user/UID
// or /tmp.
std::string defaultAdminSocketPath(std::uint16_t port);
// A file systemd hands the service (LoadCredential=) under $CREDENTIALS_DIRECTORY, or "" when
// there is none.
std::string credentialPath(const char* name);

} // namespace server
