/*
 * Turns one message of a logged-in player into one call on the rooms, picked by the message's
 * kind. The join text and the relay unit both arrive in the bytes field, and kinds with no case
 * here change nothing.
 */
#include "logic/lobby/HandToRooms.h"

namespace server {

void handToRooms(GameRooms& rooms, SessionId player, const ClientMessage& m) {
    using K = ClientMessageKind;
    switch (m.kind) {
    case K::createGameRequest: rooms.createGame(player, m.name, m.slots); break;
    case K::lobbyRequest: rooms.lobbyRequest(player); break;
    case K::leaveLobby: rooms.leaveLobby(player); break;
    case K::joinGameRequest: rooms.join(player, m.bytes); break;
    case K::gameConnected: rooms.gameLink(player, true); break;
    case K::gameClosed: rooms.gameLink(player, false); break;
    case K::startGameRequest: rooms.startGame(player); break;
    case K::leaveGame: rooms.leaveGame(player); break;
    case K::relayUp: rooms.relayUp(player, m.bytes); break;
    default: break;
    }
}

} // namespace server
