/*
 * Carries the client from the version check to the main menu. The version check is passed through
 * twice: first it leads to the server list request, and once a list has been received it leads to
 * the login screen. Account creation and login share the login state, and only a successful login
 * leaves it. Results other than the expected words change nothing.
 */
#include "versionAndLogin.h"

#include "MessageCatalogue.h"
#include "mainMenu.h"
#include "replyBox.h"
#include "serverChoice.h"

namespace protocol {

using core::ControlKind;
namespace reply = messages::reply;

// Versions 1, 2 and 3 end the text with "(current: v1.2.3)"; the numbers are the client's own
// constants, not the server's.
std::string versionMismatchText(const core::Constants& c) {
    return "This version is not compatible with this server! Please download the correct "
           "version from " +
           c.webAddress + " (current: v" + std::to_string(c.versionMajor) + "." +
           std::to_string(c.versionMinor) + "." + std::to_string(c.versionRevision) + ")";
}

std::string accountCreatedText(const std::string& userName) {
    return "Account " + userName + " Created!";
}

void versionReply(core::Lobby& lobby, const std::string& message) {
    if (message != reply::ok) {
        // The box comes before the close, and messages can be handled while it is open, so the
        // socket is tested only afterwards.
        replyBox(lobby, versionMismatchText(lobby.constants));
        // Closing from this side raises no close event, so no reconnect follows.
        if (lobby.sMaster) {
            lobby.sMaster->CloseSck();
        }
        return;
    }
    if (lobby.serverListReceived) {
        // A chosen game server: on to login.
        lobby.currentState = core::state::login;
        lobby.frame.drawScreen(3, lobby);
    } else {
        // Set before the request goes out, so the answer is routed to serverList and not back
        // here.
        lobby.currentState = core::state::serverList;
        if (lobby.sMaster) {
            lobby.sMaster->SendData(net::Variant(messages::serverListRequest()));
        }
    }
}

void serverList(core::Lobby& lobby, const std::string& message) {
    lobby.serverListText = message;
    // This flag sends the next accepted version check on to login instead of asking for the list
    // again.
    lobby.serverListReceived = true;
    core::buildServerList(lobby);
}

void accountReply(core::Lobby& lobby, const std::string& result) {
    if (result == reply::fail) {
        replyBox(lobby, kAccountFailedText);
        lobby.frame.drawScreen(3, lobby);
    } else if (result == reply::ok) {
        replyBox(lobby, accountCreatedText(lobby.userName));
        // Created, not logged in: the login form comes filled in.
        lobby.frame.drawScreen(4, lobby);
        // Filled in after the screen is drawn, so the text lands on the login form's own boxes.
        lobby.frame.setText(ControlKind::txts, 0, lobby.userName);
        lobby.frame.setText(ControlKind::txts, 1, lobby.password);
    }
}

void loginReply(core::Lobby& lobby, const std::string& result) {
    if (result == reply::fail) {
        replyBox(lobby, kLoginFailedText);
        lobby.frame.drawScreen(3, lobby);
    } else if (result == reply::ok) {
        // The state changes before drawing, so the menu is built with the client already in
        // mainMenu.
        lobby.currentState = core::state::mainMenu;
        core::drawMainMenu(lobby);
    }
}

} // namespace protocol
