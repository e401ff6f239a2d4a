/*
 * Plays a lobby client over a plain TCP connection: it builds requests byte by byte and checks the
 * server's replies. Everything received goes through readMore into one buffer, and the
 * expectations take bytes from its front, so what one leaves behind is there for the next. Checks
 * therefore have to follow the order of the replies. Waits use a deadline fixed at the start, so
 * data that trickles in does not extend them.
 */
#include "LobbyClient.h"

#include "ScriptedServer.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <regex>
#include <utility>

namespace servertest {

namespace {

// Puts a backslash before each character with a meaning in a regex, so that a.b becomes a\.b and
// matches only itself.
std::string regexEscaped(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

std::string loginRequest(const std::string& name, const std::string& password) {
    // The closing NUL is added as a one-character string, because appending a "\0" literal would
    // add nothing.
    return "\x03," + name + "," + password + std::string(1, '\0');
}

std::string accountRequest(const std::string& name, const std::string& password) {
    // Unlike the login request, this one has a comma between the password and the NUL.
    return "\x04," + name + "," + password + "," + std::string(1, '\0');
}

std::string createGameRequest(const std::string& game, int slots) {
    return "\x05," + game + "," + std::to_string(slots) + "," + std::string(1, '\0');
}

// Each entry is matched literally, followed by a number and a J with six digits: "game.2" matches
// "game.2.1.J000123|". With no entries only "ok,1," is left.
std::string lobbyListPattern(const std::vector<std::string>& entries) {
    std::string pattern = "ok,1,";
    for (const std::string& e : entries) {
        pattern += regexEscaped(e) + R"(\.\d+\.J\d{6}\|)";
    }
    return pattern;
}

std::string joinText(const std::string& list, const std::string& entryStart) {
    const std::size_t at = list.find(entryStart);
    std::smatch m;
    // The match keeps iterators into this string, so it has to be a named variable that lives
    // until the text is taken.
    const std::string rest = at == std::string::npos ? "" : list.substr(at);
    return std::regex_search(rest, m, std::regex(R"(J\d{6})")) ? m.str() : "";
}

::testing::AssertionResult joinFromLobby(LobbyClient& c, const std::string& entryStart,
                                         const std::vector<std::string>& listed) {
    // Asks for the list, checks it in full and sends the join text found in it. The reply to the
    // join is not read here; that is left to the caller.
    c.send(kLobby);
    std::string list;
    if (auto r = c.expectMatch(lobbyListPattern(listed), &list); !r) {
        return r;
    }
    const std::string text = joinText(list, entryStart);
    if (text.empty()) {
        return ::testing::AssertionFailure() << "no " << entryStart << " in " << list;
    }
    c.send(text);
    return ::testing::AssertionSuccess();
}

LobbyClient::LobbyClient(std::uint16_t port, const std::string& source)
    : connection_(source.empty() ? support::TcpConnection::ConnectTo(port)
                                 : support::TcpConnection::ConnectFrom(source, port)) {}

void LobbyClient::send(const std::string& bytes) {
    connection_.sendAll(bytes);
}

// Does one poll and at most one receive. False means that nothing came in time, the poll failed or
// the connection ended, and the buffer is then unchanged.
bool LobbyClient::readMore(int timeoutMs) {
    if (peerClosed_ || !connection_.valid()) {
        return false;
    }
    pollfd p{connection_.fd(), POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) {
        return false;
    }
    char buf[4096];
    const ssize_t n = ::recv(connection_.fd(), buf, sizeof buf, 0);
    // An end of stream and a receive error both count as closed, and no later call reads again.
    if (n <= 0) {
        peerClosed_ = true;
        return false;
    }
    buffer_.append(buf, static_cast<std::size_t>(n));
    return true;
}

::testing::AssertionResult LobbyClient::expect(const std::string& bytes, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.size() < bytes.size()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readMore(static_cast<int>(left.count()))) {
            break;
        }
    }
    // A buffer that is still too short compares unequal and fails too. Bytes beyond the expected
    // ones stay for the next check.
    if (buffer_.compare(0, bytes.size(), bytes) != 0) {
        return ::testing::AssertionFailure()
               << "expected [" << support::hexBytes(bytes) << "] \"" << bytes << "\", got ["
               << support::hexBytes(buffer_) << "] \"" << buffer_ << "\"";
    }
    buffer_.erase(0, bytes.size());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::expectMatch(const std::string& pattern, std::string* got,
                                                    int timeoutMs) {
    const std::regex re(pattern);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Tries ever longer prefixes and takes the shortest that matches. Given
        // "ok,1,g.2.J000001|", the pattern for an empty list matches after five bytes and leaves
        // the entry in the buffer, where a following check meets it.
        for (std::size_t n = 1; n <= buffer_.size(); ++n) {
            if (std::regex_match(buffer_.begin(), buffer_.begin() + static_cast<long>(n), re)) {
                if (got != nullptr) {
                    *got = buffer_.substr(0, n);
                }
                buffer_.erase(0, n);
                return ::testing::AssertionSuccess();
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readMore(static_cast<int>(left.count()))) {
            return ::testing::AssertionFailure()
                   << "expected a match of " << pattern << ", got [" << support::hexBytes(buffer_)
                   << "] \"" << buffer_ << "\"";
        }
    }
}

::testing::AssertionResult LobbyClient::expectSilence(int ms) {
    // Bytes left over from earlier replies already break the silence, without waiting. A close by
    // the server does not.
    if (buffer_.empty()) {
        readMore(ms);
    }
    if (!buffer_.empty()) {
        return ::testing::AssertionFailure()
               << "expected silence, got [" << support::hexBytes(buffer_) << "] \"" << buffer_
               << "\"";
    }
    return ::testing::AssertionSuccess();
}

bool LobbyClient::closedByServer(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!peerClosed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // The result is ignored because arriving data does not end the wait; it stays in the
        // buffer.
        readMore(static_cast<int>(left.count()));
    }
    return true;
}

// Records when each piece came in. Bytes already buffered count as one arrival stamped now, and
// pieces sent close together may be read as one. On a timeout or a close the list holds fewer
// bytes than asked for.
std::vector<LobbyClient::Arrival> LobbyClient::arrivals(std::size_t totalBytes, int timeoutMs) {
    std::vector<Arrival> out;
    std::size_t got = 0;
    if (!buffer_.empty()) {
        got = buffer_.size();
        out.push_back({std::chrono::steady_clock::now(), std::exchange(buffer_, {})});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < totalBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !readMore(static_cast<int>(left.count()))) {
            break;
        }
        // The buffer was emptied after the previous piece, so its size is that of the new piece
        // alone.
        got += buffer_.size();
        out.push_back({std::chrono::steady_clock::now(), std::exchange(buffer_, {})});
    }
    return out;
}

::testing::AssertionResult LobbyClient::greet() {
    if (!connection_.valid()) {
        return ::testing::AssertionFailure() << "not connected";
    }
    send(kHello);
    return expect("ok");
}

::testing::AssertionResult LobbyClient::signUp(const std::string& name,
                                               const std::string& password) {
    // Greets, creates the account and logs in on the same connection, stopping at the first wrong
    // reply. On success the client is left logged in.
    if (auto r = greet(); !r) {
        return r;
    }
    send(accountRequest(name, password));
    if (auto r = expect("create,ok"); !r) {
        return r << " (creating " << name << ")";
    }
    send(loginRequest(name, password));
    if (auto r = expect("login,ok"); !r) {
        return r << " (logging in " << name << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace servertest
