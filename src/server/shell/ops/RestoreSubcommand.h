// `quorbel-lobby-server restore FILE`: a backup copy put back as the accounts database.
#pragma once

#include "shell/config/ServerOptions.h"

#include <CLI/CLI.hpp>

namespace server {

// The sub-command on the command line, filling options.restoreFrom.
CLI::App* addRestoreSubcommand(CLI::App& app, ServerOptions& options);
// Checks and installs the copy; returns the exit status.
int runRestore(const ServerOptions& options);

} // namespace server
