// Closes sMaster, then sQRB: whenever the link to the server ends, the local game loses its
// link too.
#pragma once

#include "Lobby.h"

namespace core {

void closeBothSockets(Lobby& lobby);

} // namespace core
