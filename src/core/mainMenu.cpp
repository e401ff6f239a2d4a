/*
 * Draws the menu first, because drawing clears the pool, then sets the welcome and recentres it.
 */
#include "mainMenu.h"

namespace core {

std::string welcomeCaption(const std::string& userName) {
    return "Welcome " + userName + " Please choose an option";
}

void drawMainMenu(Lobby& lobby) {
    lobby.frame.drawScreen(6, lobby);
    lobby.frame.setText(ControlKind::lbls, 0, welcomeCaption(lobby.userName));
    lobby.frame.recentreLabel(0);
}

} // namespace core
