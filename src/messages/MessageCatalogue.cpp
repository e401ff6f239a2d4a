#include "MessageCatalogue.h"

#include <algorithm>

namespace messages {

namespace {
constexpr char kTerminator = '\0';
} // namespace

std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision) {
    return std::string{'\x01', static_cast<char>(major), static_cast<char>(minor),
                       static_cast<char>(revision)};
}

std::string serverListRequest() {
    return "\x02";
}

std::string loginRequest(std::string_view userName, std::string_view password) {
    std::string m = "\x03,";
    m.append(userName).append(1, fieldSeparator).append(password);
    m += kTerminator;
    return m;
}

std::string accountRequest(std::string_view userName, std::string_view password) {
    std::string m = "\x04,";
    m.append(userName).append(1, fieldSeparator).append(password).append(1, fieldSeparator);
    m += kTerminator;
    return m;
}

std::string createGameRequest(std::string_view gameName, std::int32_t playerCount) {
    std::string m = "\x05,";
    m.append(gameName).append(1, fieldSeparator).append(std::to_string(playerCount));
    m += fieldSeparator;
    m += kTerminator;
    return m;
}

std::string lobbyRequest() {
    return "\x06";
}

std::string gameConnected() {
    return "\x07";
}

std::string gameClosed() {
    return "\x08";
}

std::string startGameRequest() {
    return "\x09";
}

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
