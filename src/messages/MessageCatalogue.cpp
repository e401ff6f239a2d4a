/*
 * Builds the client's requests as byte strings. Apart from the join text and the relayed bytes,
 * each begins with a one-byte code; those with arguments follow it with fields behind separators
 * and end in a 0x00. Nothing is validated here, so a separator inside an argument would shift the
 * fields after it.
 */
#include "MessageCatalogue.h"

#include <algorithm>

namespace messages {

namespace {
constexpr char kTerminator = '\0';

std::string start(unsigned char code) {
    return std::string(1, static_cast<char>(code));
}
} // namespace

std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision) {
    // The braces list four characters, so a zero byte is kept: 0, 1, 4 gives the code and then 00
    // 01 04.
    return std::string{static_cast<char>(code::hello), static_cast<char>(major),
                       static_cast<char>(minor), static_cast<char>(revision)};
}

std::string serverListRequest() {
    return start(code::serverList);
}

std::string loginRequest(std::string_view userName, std::string_view password) {
    std::string m = start(code::login) + fieldSeparator;
    m.append(userName).append(1, fieldSeparator).append(password);
    m += kTerminator;
    return m;
}

// Unlike a login, a separator also follows the password, before the 0x00.
std::string accountRequest(std::string_view userName, std::string_view password) {
    std::string m = start(code::account) + fieldSeparator;
    m.append(userName).append(1, fieldSeparator).append(password).append(1, fieldSeparator);
    m += kTerminator;
    return m;
}

// For "duel" and 4: the code, then ",duel,4," and the 0x00, with the count in decimal digits.
std::string createGameRequest(std::string_view gameName, std::int32_t playerCount) {
    std::string m = start(code::createGame) + fieldSeparator;
    m.append(gameName).append(1, fieldSeparator).append(std::to_string(playerCount));
    m += fieldSeparator;
    m += kTerminator;
    return m;
}

std::string lobbyRequest() {
    return start(code::lobby);
}

std::string gameConnected() {
    return start(code::gameConnected);
}

std::string gameClosed() {
    return start(code::gameClosed);
}

std::string startGameRequest() {
    return start(code::startGame);
}

// No code goes in front; the mark that begins the join text takes that place.
std::string joinGameRequest(std::string_view joinText) {
    return std::string(joinText);
}

std::string relayUp(std::string_view fourBytes) {
    std::string m(fourBytes);
    std::replace(m.begin(), m.end(), '\x00', '\xFF');
    return m;
}

bool isLobbyList(std::string_view message) {
    return message.starts_with(reply::lobbyListPrefix);
}

} // namespace messages
