/*
 * Builds the client's messages and reads back the ones that carry text. An encoder starts with the
 * code byte; text fields follow it, set apart by separators and closed by the terminator. The
 * readers expect the code byte still in front and the terminator already removed, and return
 * nothing when the fields do not fit.
 */
#include "ClientRequests.h"

#include "Fields.h"
#include "Limits.h"

namespace messages {

namespace {
std::string start(unsigned char code) {
    return std::string(1, static_cast<char>(code));
}

// The fields are cut as views and copied once into the result: the server overwrites its copy
// of the password and so leaves none behind.
std::optional<Credentials> readCredentials(std::string_view body, bool account) {
    // The comma that closes an account message yields an empty fourth piece. Code, "ann", "pw"
    // make a login; the same three and "" make an account request.
    const std::size_t wanted = account ? 4U : 3U;
    std::string_view f[4];
    std::size_t count = 0;
    for (std::size_t from = 0;; ++count) {
        const std::size_t comma = body.find(fieldSeparator, from);
        // Pieces beyond the wanted number are counted but not stored: the array cannot overrun,
        // and the surplus still fails the count check.
        if (count < wanted) {
            f[count] = body.substr(from, comma == std::string_view::npos ? comma : comma - from);
        }
        if (comma == std::string_view::npos) {
            ++count;
            break;
        }
        from = comma + 1;
    }
    if (count != wanted || (account && !f[3].empty())) {
        return std::nullopt;
    }
    // Constructed inside the optional, so no separate Credentials object holding the password has
    // to be moved in.
    std::optional<Credentials> read(std::in_place);
    read->name.assign(f[1]);
    read->password.assign(f[2]);
    return read;
}
} // namespace

std::string versionHello(std::uint8_t major, std::uint8_t minor, std::uint8_t revision) {
    // The brace list fixes the length at four bytes, so a version part of 0 is kept as a byte and
    // does not end the text.
    return std::string{static_cast<char>(code::hello), static_cast<char>(major),
                       static_cast<char>(minor), static_cast<char>(revision)};
}

std::string currentVersionHello() {
    return versionHello(version::major, version::minor, version::revision);
}

std::string serverListRequest() {
    return start(code::serverList);
}

std::string loginRequest(std::string_view userName, std::string_view password) {
    // Both texts go in as given. A comma inside either would make a fourth field, and readLogin
    // would refuse the message.
    std::string m = start(code::login) + fieldSeparator;
    m.append(userName).append(1, fieldSeparator).append(password);
    m += kTerminator;
    return m;
}

std::string accountRequest(std::string_view userName, std::string_view password) {
    std::string m = start(code::account) + fieldSeparator;
    m.append(userName).append(1, fieldSeparator).append(password).append(1, fieldSeparator);
    m += kTerminator;
    return m;
}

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

std::string joinGameRequest(std::string_view joinText) {
    return std::string(joinText);
}

std::string leaveBytes(std::int32_t leave) {
    // Unsigned, so the shifts work on the two's complement bits: -2 is 0xFFFFFFFE and goes out as
    // FE FF FF FF.
    const auto u = static_cast<std::uint32_t>(leave);
    return std::string{static_cast<char>(u & 0xFF), static_cast<char>((u >> 8) & 0xFF),
                       static_cast<char>((u >> 16) & 0xFF), static_cast<char>((u >> 24) & 0xFF)};
}

std::optional<Credentials> readLogin(std::string_view body) {
    return readCredentials(body, false);
}

std::optional<Credentials> readAccount(std::string_view body) {
    return readCredentials(body, true);
}

std::optional<GameRequest> readCreateGame(std::string_view body) {
    // The length test comes first, as it keeps body[1] and the size() - 2 below in range.
    if (body.size() < 4 || body[1] != fieldSeparator || body.back() != fieldSeparator) {
        return std::nullopt;
    }
    // The search starts before the closing comma. For code ",a,b,4," (8 bytes) it finds index 5,
    // so the slots are "4" and the name is "a,b".
    const std::size_t slotsStart = body.rfind(fieldSeparator, body.size() - 2);
    if (slotsStart == std::string_view::npos || slotsStart < 1) {
        return std::nullopt;
    }
    const auto slots = parseNumber<int>(body.substr(slotsStart + 1, body.size() - slotsStart - 2));
    // Index 1 is the comma after the code byte: finding that one means there is no name field.
    if (!slots || slotsStart < 2) {
        return std::nullopt;
    }
    return GameRequest{std::string(body.substr(2, slotsStart - 2)), *slots};
}

} // namespace messages
