// A reload by the option table: what changed, as "name: old -> new" (a secret's values
// hidden), which of those take a restart, and the options as they run after it.
#pragma once

#include "shell/config/ServerOptions.h"

#include <string>
#include <vector>

namespace server {

struct OptionChange {
    std::string name;
    std::string before;
    std::string after;
    bool needsRestart = false;
};

// In the order of the names.
std::vector<OptionChange> optionChanges(const ServerOptions& before, const ServerOptions& after);
// The log line of a change.
std::string changeLine(const OptionChange& change);
// fresh with what cannot change while the server runs taken from running.
ServerOptions reloadable(const ServerOptions& running, const ServerOptions& fresh);
// A log line for each key of the --config file that the command line overrides in after and
// did not in before, so that each is told once.
std::vector<std::string> overrideLines(const ServerOptions& before, const ServerOptions& after);

} // namespace server
