#include "lobbyStates.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "gameListener.h"
#include "replyBox.h"
#include "roster.h"
#include "startup.h"

#include <algorithm>

namespace protocol {

namespace {

using core::ControlKind;
namespace reply = messages::reply;

} // namespace

void lobbyReply(core::Lobby& lobby, const std::string& message) {
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    messages::field(fields, 1); // a message without field 1 has no effect
    if (fields[0] != reply::ok) {
        replyBox(lobby, kLobbyRefusedText);
        return;
    }
    switch (messages::numberField(fields, 1)) {
    case 0:
        // No games to list: the menu stays, and the next reply is read as a creation reply.
        lobby.currentState = core::state::creatingGame;
        break;
    case 1:
        lobby.gameList = messages::lobbyEntries(fields);
        lobby.currentState = core::state::lobby;
        lobby.frame.drawScreen(8, lobby);
        break;
    default: break;
    }
}

void createGameReply(core::Lobby& lobby, const std::string& message) {
    if (message != reply::ok) {
        replyBox(lobby, kCreationFailedText);
        return;
    }
    lobby.currentState = core::state::gameRoom;
    lobby.frame.drawScreen(9, lobby);
    lobby.frame.setText(ControlKind::lbls, 1, lobby.userName);
    lobby.frame.setLabelColour(1, core::colours::notReady);
    for (std::int32_t slot = 2; slot <= std::min(lobby.playerCount, kSlotLabels); ++slot) {
        const auto label = static_cast<std::int16_t>(slot);
        lobby.frame.setText(ControlKind::lbls, label, std::string(messages::kEmptySlotName));
        lobby.frame.setLabelColour(label, core::colours::notReady);
    }
    lobby.mySlot = 1;
    gamelink::listenForGame(lobby);
}

void lobbyMessage(core::Lobby& lobby, const std::string& message) {
    if (message == reply::fail) {
        replyBox(lobby, kLobbyFailureText);
        // The program ends here, without waiting for anything more.
        core::Form_Unload(lobby);
        return;
    }
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    if (messages::isLobbyList(message)) {
        lobby.gameList = messages::lobbyEntries(fields);
        lobby.frame.drawScreen(8, lobby);
        return;
    }
    // Anything else answers the join: a roster, field 0 not examined.
    lobby.frame.drawScreen(9, lobby);
    showRoster(lobby, fields, true);
    lobby.currentState = core::state::gameRoom;
    gamelink::listenForGame(lobby);
}

} // namespace protocol
