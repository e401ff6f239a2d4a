// The main menu as every path to it leaves it: screen 6 with the user's own welcome.
#pragma once

#include "Lobby.h"

#include <string>

namespace core {

std::string welcomeCaption(const std::string& userName);
// Draws screen 6 and puts the welcome into lbls(0), centred again for its new width.
void drawMainMenu(Lobby& lobby);

} // namespace core
