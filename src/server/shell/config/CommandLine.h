// The command line, registered from the option table, and what its texts name once parsed.
#pragma once

#include "shell/config/ServerOptions.h"

#include <string>

namespace server {

// --metrics-listen's [ADDRESS:]PORT into the status fields; false when it is not one.
bool parseMetricsListen(const std::string& text, ServerOptions& options);
// Parses the command line and the --config file; returns false (having printed why or the
// help) when the server should not start, with the exit code to use.
bool parseOptions(int argc, char** argv, ServerOptions& options, int& exitCode);

} // namespace server
