// What a client says, one message at a time, as the reader cuts it from the byte stream.
#pragma once

#include <string>

namespace server {

enum class ClientMessageKind {
    hello,             // 01 major minor revision
    serverListRequest, // 02
    loginRequest,      // 03 "," name "," password 00
    accountRequest,    // 04 "," name "," password "," 00
    createGameRequest, // 05 "," game "," slots "," 00
    lobbyRequest,      // 06
    gameConnected,     // 07
    gameClosed,        // 08
    startGameRequest,  // 09
    leaveLobby,        // FF FF FF FF
    leaveGame,         // FE FF FF FF
    joinGameRequest,   // a join text of the lobby list
    relayUp,           // four bytes of a game packet, 00 carried as FF
    invalid,           // bytes no client sends: the connection is dropped
};

struct ClientMessage {
    ClientMessageKind kind = ClientMessageKind::invalid;
    std::string bytes;    // the whole message as it came
    std::string name;     // login, account: the user name; create: the game name
    std::string password; // login, account
    int slots = 0;        // create

    // A login or an account request, or bytes that might have been one, holds a password: its
    // bytes and password are overwritten when the message goes, copies as well.
    ~ClientMessage();
};

} // namespace server
