// `quorbel-lobby-server backup [--keep N] FILE`: a copy of the accounts database while the server
// runs.
#pragma once

#include "shell/config/ServerOptions.h"

#include <CLI/CLI.hpp>

namespace server {

// The sub-command on the command line, filling options.backupTo and backupKeep.
CLI::App* addBackupSubcommand(CLI::App& app, ServerOptions& options);
// Makes the copy; returns the exit status.
int runBackup(const ServerOptions& options);

} // namespace server
