// What the client sends its servers, each encoder beside the reading the server does of it.
// Messages carry no length and no delimiter; each goes out in one send.
#pragma once

#include "Separators.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace messages {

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

// Ends the messages that carry text.
inline constexpr char kTerminator = '\0';

// 0x01, then the program version as three byte values.
std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision);
// The hello of the version in Limits.h, the one the servers accept.
std::string currentVersionHello();
inline constexpr std::size_t kHelloLength = 4;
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

// Sent as 32-bit integers, which go out as their four bytes, little-endian.
inline constexpr std::int32_t leaveLobby = -1;
inline constexpr std::int32_t leaveGame = -2;
// Their first bytes, little-endian.
namespace code {
inline constexpr unsigned char leaveLobby = static_cast<unsigned char>(messages::leaveLobby & 0xFF);
inline constexpr unsigned char leaveGame = static_cast<unsigned char>(messages::leaveGame & 0xFF);
} // namespace code
// The four bytes either integer goes out as.
std::string leaveBytes(std::int32_t leave);
inline constexpr std::size_t kLeaveLength = 4;

// Reading them, from a message without its 0x00 terminator. Nothing when the fields are not
// exactly the ones the client writes.
struct Credentials {
    std::string name;
    std::string password;
};
std::optional<Credentials> readLogin(std::string_view body);
std::optional<Credentials> readAccount(std::string_view body);
struct GameRequest {
    std::string name;
    int slotCount = 0;
};
// The game name may hold commas, so the slots are read from the end.
std::optional<GameRequest> readCreateGame(std::string_view body);

} // namespace messages
