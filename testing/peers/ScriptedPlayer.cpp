/*
 * Plays the client's side over one stream: a step sends a message, then looks for the expected
 * text among the unread bytes. Login comes first, then the lobby, then creating or joining a game;
 * joinListedGame searches the list that enterLobby left in lastList_. startGame takes several
 * players from login to the start message and gives up at the first failed step.
 */
#include "ScriptedPlayer.h"

#include "MessageCatalogue.h"

#include "LoopbackSockets.h"

#include <regex>
#include <utility>

namespace faults {

namespace {

support::TcpConnection withReceiveBuffer(std::uint16_t port, int receiveBuffer) {
    support::ConnectTo to;
    to.port = port;
    to.receiveBuffer = receiveBuffer;
    return support::TcpConnection(support::connectLoopback(to));
}

} // namespace

ScriptedPlayer::ScriptedPlayer(std::uint16_t port, const std::string& from)
    : stream_(support::TcpConnection::ConnectFrom(from, port)) {}

ScriptedPlayer::ScriptedPlayer(std::uint16_t port, int receiveBuffer)
    : stream_(withReceiveBuffer(port, receiveBuffer)) {}

bool ScriptedPlayer::expect(const std::string& text, int timeoutMs) {
    std::string& unread = stream_.unread();
    std::size_t at = std::string::npos;
    if (!stream_.readUntil([&] { return (at = unread.find(text)) != std::string::npos; },
                           timeoutMs)) {
        return false;
    }
    // Covers the text and all that came before it: for "ok" in "xxokyy" that is 4 bytes.
    stream_.consume(at + text.size());
    return true;
}

std::string ScriptedPlayer::takeArrived() {
    while (stream_.readMore(0)) {
    }
    return std::exchange(stream_.unread(), {});
}

bool ScriptedPlayer::expectClosed(int timeoutMs) {
    stream_.unread().clear();
    return stream_.link().waitClosed(timeoutMs);
}

bool ScriptedPlayer::greet() {
    send(messages::currentVersionHello());
    return expect("ok");
}

bool ScriptedPlayer::createAccountAndLogIn(const std::string& name) {
    send(messages::accountRequest(name, "pw1"));
    if (!expect("create,ok")) {
        return false;
    }
    send(messages::loginRequest(name, "pw1"));
    return expect("login,ok");
}

bool ScriptedPlayer::enterLobby() {
    send(messages::lobbyRequest());
    if (!expect(std::string(messages::reply::lobbyListPrefix))) {
        return false;
    }
    // The list runs to the last "|"; an empty list is the prefix alone.
    stream_.readMore(50);
    // Copied, not taken: the entries stay in unread, from which joinListedGame copies the list
    // again after reading more.
    lastList_ = stream_.unread();
    return true;
}

bool ScriptedPlayer::createGame(const std::string& gameName, int slots) {
    send(messages::createGameRequest(gameName, slots));
    return expect("ok");
}

bool ScriptedPlayer::joinListedGame(const std::string& gameName) {
    // For gameName "t1game", the entry "t1game.x.1.2.30.J000123" matches and captures J000123, the
    // id to join with. The name goes in unescaped, so it must hold no characters special to a
    // regex.
    const std::regex entry(gameName + "\\.[^.|]*\\.\\d\\.\\d\\.\\d+\\.(J\\d{6})");
    std::smatch m;
    // The game may show up after the list was first read, hence up to 20 more reads.
    for (int i = 0; i < 20 && !std::regex_search(lastList_, m, entry); ++i) {
        stream_.readMore(100);
        lastList_ = stream_.unread();
    }
    // The loop's last read is not followed by a search of its own, so one more is needed here.
    if (!std::regex_search(lastList_, m, entry)) {
        return false;
    }
    // Cleared before sending, so that the reply is not looked for in old list text.
    stream_.unread().clear();
    send(messages::joinGameRequest(m[1].str()));
    return expect("ok,1:");
}

bool startGame(ScriptedPlayer* const* players, int count, const std::string& prefix) {
    // With prefix "t" and count 2 the players are t1 and t2 and the game is tgame. count must be
    // at least 1, since players[0] creates the game.
    const std::string game = prefix + "game";
    for (int i = 0; i < count; ++i) {
        if (!players[i]->logIn(prefix + std::to_string(i + 1))) {
            return false;
        }
    }
    if (!players[0]->createGame(game, count)) {
        return false;
    }
    // Starts at 1 because the creator is not sent through the join; each joiner finishes before
    // the next begins.
    for (int i = 1; i < count; ++i) {
        if (!players[i]->enterLobby() || !players[i]->joinListedGame(game)) {
            return false;
        }
    }
    for (int i = 0; i < count; ++i) {
        players[i]->send(messages::gameConnected());
    }
    // Only the creator is told that everyone is ready.
    if (!players[0]->expect(std::string(messages::reply::allReady))) {
        return false;
    }
    players[0]->send(messages::startGameRequest());
    // The start message must reach the creator as well as the joiners.
    for (int i = 0; i < count; ++i) {
        if (!players[i]->expect(std::string(messages::reply::start))) {
            return false;
        }
    }
    return true;
}

} // namespace faults
