/*
 * Takes what the server socket holds as one string and passes it to the handler for the client's
 * current state. The state is read once per message, so a handler that moves the client on affects
 * only later messages. Exceptions from reading or handling stop at the arrival event and do not
 * reach the socket code.
 */
#include "PacketHandler.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "gameRoomStates.h"
#include "lobbyStates.h"
#include "relayLink.h"
#include "versionAndLogin.h"

namespace protocol {

void sMaster_DataArrival(core::Lobby& lobby, std::int32_t /*bytesTotal*/) {
    try {
        if (!lobby.sMaster) {
            return;
        }
        std::string message;
        lobby.sMaster->GetData(message);
        PacketHandler(lobby, message);
    } catch (...) {
        // The rest of this message's handling is skipped; the next event runs as usual.
    }
}

void PacketHandler(core::Lobby& lobby, const std::string& message) {
    namespace state = core::state;
    // While framesMayFollow is set, these two states drop the message unread; the other states
    // still handle theirs.
    if (lobby.framesMayFollow &&
        (lobby.currentState == state::mainMenu || lobby.currentState == state::creatingGame)) {
        return;
    }
    switch (lobby.currentState) {
    case state::versionCheck: versionReply(lobby, message); break;
    case state::serverList: serverList(lobby, message); break;
    case state::login: {
        // Both credential replies arrive in this one state, so the reply's word picks the handler;
        // another word is ignored.
        const messages::CredentialReply r = messages::readCredentialReply(message);
        if (r.word == messages::reply::create) {
            accountReply(lobby, r.result);
        } else if (r.word == messages::reply::login) {
            loginReply(lobby, r.result);
        }
        break;
    }
    case state::mainMenu: lobbyReply(lobby, message); break;
    case state::creatingGame: createGameReply(lobby, message); break;
    case state::lobby: lobbyMessage(lobby, message); break;
    case state::gameRoom: gameRoomMessage(lobby, message); break;
    case state::inGame: gamelink::relayDown(lobby, message); break;
    default: break; // 0, 4, 5 and 8: nothing is expected
    }
}

} // namespace protocol
