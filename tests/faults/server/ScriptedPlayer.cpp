/*
 * Plays a client over a real socket, request by request. Incoming bytes gather in unread_, which
 * expect() searches and consumes, so replies have to be awaited in the order they arrive.
 * enterLobby() also copies the list to lastList_, where joinListedGame() finds the code to join
 * with; startGame() combines these calls for several players.
 */
#include "ScriptedPlayer.h"

#include "MessageCatalogue.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace faults {

ScriptedPlayer::ScriptedPlayer(std::uint16_t port, const std::string& from)
    : link_(support::TcpConnection::ConnectFrom(from, port)) {}

// The buffer size is set before connect, because TCP settles its window scale during the
// handshake.
ScriptedPlayer::ScriptedPlayer(std::uint16_t port, int receiveBuffer) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        link_ = support::TcpConnection(fd);
    } else {
        ::close(fd);
    }
}

// Makes at most one recv, so true means that some bytes came, not a whole message. A timeout, an
// error and a closed connection all give false.
bool ScriptedPlayer::readMore(int timeoutMs) {
    pollfd p{link_.fd(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return false;
    }
    char buf[65536];
    const ssize_t n = ::recv(link_.fd(), buf, sizeof buf, 0);
    if (n <= 0) {
        return false;
    }
    unread_.append(buf, static_cast<std::size_t>(n));
    return true;
}

// Drops everything up to the end of the match and keeps the rest: waiting for "ok" with "ab,ok,1"
// unread leaves ",1". The deadline is fixed once, so a trickle of other bytes cannot extend the
// wait.
bool ScriptedPlayer::expect(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (const std::size_t at = unread_.find(text); at != std::string::npos) {
            unread_.erase(0, at + text.size());
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0 || !readMore(static_cast<int>(left))) {
            return false;
        }
    }
}

std::string ScriptedPlayer::takeArrived() {
    while (readMore(0)) {
    }
    return std::exchange(unread_, {});
}

bool ScriptedPlayer::expectClosed(int timeoutMs) {
    unread_.clear();
    return link_.waitClosed(timeoutMs);
}

bool ScriptedPlayer::greet() {
    send(messages::versionHello(0, 1, 4));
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
    readMore(50);
    // The list stays in unread_ too, so that later reads in joinListedGame() extend it.
    lastList_ = unread_;
    return true;
}

bool ScriptedPlayer::createGame(const std::string& gameName, int slots) {
    send(messages::createGameRequest(gameName, slots));
    return expect("ok");
}

bool ScriptedPlayer::joinListedGame(const std::string& gameName) {
    // With gameName "by", the entry "by.x.1.2.10.J000123" gives J000123. The name goes into the
    // pattern unescaped, so keep it to letters and digits.
    const std::regex entry(gameName + "\\.[^.|]*\\.\\d\\.\\d\\.\\d+\\.(J\\d{6})");
    std::smatch m;
    for (int i = 0; i < 20 && !std::regex_search(lastList_, m, entry); ++i) {
        readMore(100);
        lastList_ = unread_;
    }
    // Searched again because the last pass reads more after its own search. m points into
    // lastList_, which must stay unchanged until the request is built.
    if (!std::regex_search(lastList_, m, entry)) {
        return false;
    }
    unread_.clear();
    send(messages::joinGameRequest(m[1].str()));
    return expect("ok,1:");
}

bool startGame(ScriptedPlayer* const* players, int count, const std::string& prefix) {
    const std::string game = prefix + "game";
    for (int i = 0; i < count; ++i) {
        if (!players[i]->logIn(prefix + std::to_string(i + 1))) {
            return false;
        }
    }
    if (!players[0]->createGame(game, count)) {
        return false;
    }
    for (int i = 1; i < count; ++i) {
        if (!players[i]->enterLobby() || !players[i]->joinListedGame(game)) {
            return false;
        }
    }
    // Everyone reports in before anyone waits: the reply awaited below depends on all the players,
    // so waiting inside this loop would stall on the first.
    for (int i = 0; i < count; ++i) {
        players[i]->send(messages::gameConnected());
    }
    for (int i = 0; i < count; ++i) {
        if (!players[i]->expect(std::string(messages::reply::allReady))) {
            return false;
        }
    }
    players[0]->send(messages::startGameRequest());
    for (int i = 0; i < count; ++i) {
        if (!players[i]->expect(std::string(messages::reply::start))) {
            return false;
        }
    }
    return true;
}

} // namespace faults
