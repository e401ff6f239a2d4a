// `quorbel-lobby-server admin COMMAND...`: a moderator's command sent to the running server.
#pragma once

#include "shell/config/ServerOptions.h"

#include <CLI/CLI.hpp>

namespace server {

// The sub-command on the command line, filling options.adminWords.
CLI::App* addAdminSubcommand(CLI::App& app, ServerOptions& options);
// Sends the command over --admin-socket and prints the reply; returns the exit status.
int runAdmin(const ServerOptions& options);

} // namespace server
