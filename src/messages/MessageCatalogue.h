// Every message of the lobby protocol, defined once: the encoders of what the client sends and
// the words that recognise what the servers send. Messages carry no length and no delimiter;
// each goes out in one send.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace messages {

// Client to server.

// The first byte of each client message; the server's reader cuts messages by it.
namespace code {
inline constexpr unsigned char hello = 0x01;
inline constexpr unsigned char serverList = 0x02;
inline constexpr unsigned char login = 0x03;
inline constexpr unsigned char account = 0x04;
inline constexpr unsigned char createGame = 0x05;
inline constexpr unsigned char lobby = 0x06;
inline constexpr unsigned char gameConnected = 0x07;
inline constexpr unsigned char gameClosed = 0x08;
inline constexpr unsigned char startGame = 0x09;
} // namespace code

// 0x01, then the program version as three byte values.
std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision);
std::string serverListRequest();
// 0x03 "," name "," password 0x00
std::string loginRequest(std::string_view userName, std::string_view password);
// 0x04 "," name "," password "," 0x00: one comma more than a login.
std::string accountRequest(std::string_view userName, std::string_view password);
// 0x05 "," name "," slots as decimal digits "," 0x00
std::string createGameRequest(std::string_view gameName, std::int32_t playerCount);
std::string lobbyRequest();
std::string gameConnected();
std::string gameClosed();
std::string startGameRequest();
// The join text of a lobby entry, byte for byte as the server listed it.
std::string joinGameRequest(std::string_view joinText);
// Four bytes of a game packet, with every 0x00 carried as 0xFF.
std::string relayUp(std::string_view fourBytes);

// Sent as 32-bit integers, which go out as their four bytes, little-endian.
inline constexpr std::int32_t leaveLobby = -1;
inline constexpr std::int32_t leaveGame = -2;
// Their first bytes, little-endian.
namespace code {
inline constexpr unsigned char leaveLobby = static_cast<unsigned char>(messages::leaveLobby & 0xFF);
inline constexpr unsigned char leaveGame = static_cast<unsigned char>(messages::leaveGame & 0xFF);
} // namespace code

// Server to client: the words replies are recognised by (exact, case-sensitive).
namespace reply {
inline constexpr std::string_view ok = "ok";
inline constexpr std::string_view fail = "fail";
inline constexpr std::string_view create = "create";
inline constexpr std::string_view login = "login";
inline constexpr std::string_view allReady = "allready";
inline constexpr std::string_view notReady = "notready";
inline constexpr std::string_view start = "start";
// A lobby list begins with these five characters and may continue with anything.
inline constexpr std::string_view lobbyListPrefix = "ok,1,";
} // namespace reply

bool isLobbyList(std::string_view message);

// Separators of fields, lobby entries, entry fields and server or roster parts.
inline constexpr char fieldSeparator = ',';
inline constexpr char entrySeparator = '|';
inline constexpr char entryFieldSeparator = '.';
inline constexpr char partSeparator = ':';

} // namespace messages
