// The lobby server's own figures for the metrics page: connections, players, rooms and games,
// draining, the guards' counts and the process's figures, read when the page is asked for.
#pragma once

#include "logic/sessions/ClientProtocol.h"
#include "shell/sessions/ConnectionTable.h"

#include <cstdint>
#include <functional>

namespace server {

// All outlive the registry's use of them. acceptFailures: the players' port's failed accepts.
void registerServerGauges(ClientProtocol& sessions, const ConnectionTable& table,
                          std::function<std::uint64_t()> acceptFailures);

} // namespace server
