// Hooks the handlers of every subsystem to the events of the socket objects and controls.
#pragma once

#include "Lobby.h"

namespace screens {

void attachEvents(core::Lobby& lobby);

} // namespace screens
