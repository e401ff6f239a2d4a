// What a reload of the options changed, as "name: old -> new", and which of those take a restart
// (the listening address, the database, the hashing cost, the admin socket).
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

std::vector<OptionChange> optionChanges(const ServerOptions& before, const ServerOptions& after);
// fresh with what cannot change while the server runs taken from running.
ServerOptions reloadable(const ServerOptions& running, const ServerOptions& fresh);

} // namespace server
