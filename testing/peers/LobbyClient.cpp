/*
 * Builds a lobby client's requests and plays them against the server, turning each reply into a
 * gtest result. Arriving bytes gather in the link's unread buffer: expect and expectMatch take
 * from its front, readPast skips ahead to a text, and all three consume only on success, so a
 * failed check leaves the bytes in place. The free functions chain the strict reads into room and
 * lobby scenarios. The player steps from logIn to joinListedGame rely on readPast instead, and
 * enterLobby comes before joinListedGame because it stores the list that is searched there.
 */
#include "LobbyClient.h"

#include "HexBytes.h"
#include "LoopbackSockets.h"

#include <chrono>
#include <regex>
#include <thread>
#include <utility>

namespace support {

namespace {

TcpConnection withReceiveBuffer(std::uint16_t port, int receiveBuffer) {
    ConnectTo to;
    to.port = port;
    to.receiveBuffer = receiveBuffer;
    return TcpConnection(connectLoopback(to));
}

std::string regexEscaped(const std::string& text) {
    // The replacement puts a backslash before the matched character, so "a.b" becomes "a\.b" and a
    // dot in a game's name matches only a dot.
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

} // namespace

std::string loginRequest(const std::string& name, const std::string& password) {
    // The closing zero byte is added as a one-character string, because a zero inside a literal
    // would end it when concatenated. Here it follows the password directly; the account and game
    // requests have a comma before it.
    return "\x03," + name + "," + password + std::string(1, '\0');
}

std::string accountRequest(const std::string& name, const std::string& password) {
    return "\x04," + name + "," + password + "," + std::string(1, '\0');
}

std::string createGameRequest(const std::string& game, int slots) {
    return "\x05," + game + "," + std::to_string(slots) + "," + std::string(1, '\0');
}

std::string lobbyListPattern(const std::vector<std::string>& entries) {
    std::string pattern = "ok,1,";
    for (const std::string& e : entries) {
        // "Room.Ann.1.4" becomes a pattern that accepts "Room.Ann.1.4.35.J000123|". Entries must
        // be given in the order the server lists them.
        pattern += regexEscaped(e) + R"(\.\d+\.J\d{6}\|)";
    }
    return pattern;
}

std::string joinText(const std::string& list, const std::string& entryStart) {
    const std::size_t at = list.find(entryStart);
    std::smatch m;
    // Cutting the list at entryStart keeps the join texts of earlier entries out of the search.
    // The rest needs a name of its own, since the match holds iterators into it.
    const std::string rest = at == std::string::npos ? "" : list.substr(at);
    return std::regex_search(rest, m, std::regex(R"(J\d{6})")) ? m.str() : "";
}

::testing::AssertionResult eachReceives(std::initializer_list<LobbyClient*> clients,
                                        std::initializer_list<std::string> replies) {
    int index = 0;
    // Clients are read one after the other, each through all its replies, so timeouts add up; the
    // first failure ends the check and names the client, counted from 0.
    for (LobbyClient* c : clients) {
        for (const std::string& reply : replies) {
            if (auto r = c->expect(reply); !r) {
                return r << " (client " << index << ")";
            }
        }
        ++index;
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult openRoom(LobbyClient& creator, const std::string& game, int slots) {
    creator.send(createGameRequest(game, slots));
    if (auto r = creator.expect("ok"); !r) {
        return r << " (creating " << game << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult openLinkedRoom(LobbyClient& creator, const std::string& game, int slots,
                                          const std::string& roster) {
    if (auto r = openRoom(creator, game, slots); !r) {
        return r;
    }
    creator.send(kGameConnected);
    return creator.expect(roster);
}

::testing::AssertionResult joinFromLobby(LobbyClient& c, const std::string& entryStart,
                                         const std::vector<std::string>& listed) {
    c.send(kLobby);
    std::string list;
    if (auto r = c.expectMatch(lobbyListPattern(listed), &list); !r) {
        return r;
    }
    // The join text differs from run to run, so it is taken from the list just matched. Only the
    // request is sent here; its reply is left for the caller to read.
    const std::string text = joinText(list, entryStart);
    if (text.empty()) {
        return ::testing::AssertionFailure() << "no " << entryStart << " in " << list;
    }
    c.send(text);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult logInOnceFree(LobbyClient& c, const std::string& name,
                                         const std::string& password) {
    // A refusal is retried after 20 ms, up to 100 times, so about two seconds plus the time of the
    // replies. Any other answer, or none, ends the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        c.send(loginRequest(name, password));
        std::string reply;
        if (auto r = c.expectMatch("login,(ok|fail)", &reply); !r) {
            return r;
        }
        if (reply == "login,ok") {
            return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return ::testing::AssertionFailure() << name << " was never let in";
}

::testing::AssertionResult joinSeenBy(LobbyClient& joiner, const std::string& entryStart,
                                      const std::vector<std::string>& listed,
                                      std::initializer_list<LobbyClient*> room,
                                      const std::string& roster) {
    if (auto r = joinFromLobby(joiner, entryStart, listed); !r) {
        return r;
    }
    return eachReceives(room, {roster});
}

LobbyClient::LobbyClient(std::uint16_t port, const std::string& source)
    : link_(source.empty() ? TcpConnection::ConnectTo(port)
                           : TcpConnection::ConnectFrom(source, port)) {}

LobbyClient::LobbyClient(std::uint16_t port, int receiveBuffer)
    : link_(withReceiveBuffer(port, receiveBuffer)) {}

void LobbyClient::send(const std::string& bytes) {
    link_.send(bytes);
}

::testing::AssertionResult LobbyClient::expect(const std::string& bytes, int timeoutMs) {
    const std::string& buffer = link_.unread();
    // Waits for enough bytes, not for the right ones: "login,fail" against "login,ok" fails as
    // soon as eight bytes are in, while a wrong reply that is shorter uses up the whole timeout.
    link_.readUntil([&] { return buffer.size() >= bytes.size(); }, timeoutMs);
    if (buffer.compare(0, bytes.size(), bytes) != 0) {
        return ::testing::AssertionFailure()
               << "expected [" << hexBytes(bytes) << "] \"" << bytes << "\", got ["
               << hexBytes(buffer) << "] \"" << buffer << "\"";
    }
    link_.consume(bytes.size());
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::expectMatch(const std::string& pattern, std::string* got,
                                                    int timeoutMs) {
    const std::regex re(pattern);
    const std::string& buffer = link_.unread();
    std::size_t matched = 0;
    const auto found = [&] {
        // Tries ever longer prefixes and takes the shortest that matches, so a pattern ending in
        // an open repeat such as \d+ stops at its first digit. Bytes after the match stay unread:
        // a list pattern without entries takes only "ok,1,".
        for (std::size_t n = 1; n <= buffer.size(); ++n) {
            if (std::regex_match(buffer.begin(), buffer.begin() + static_cast<long>(n), re)) {
                matched = n;
                return true;
            }
        }
        return false;
    };
    if (!link_.readUntil(found, timeoutMs)) {
        return ::testing::AssertionFailure() << "expected a match of " << pattern << ", got ["
                                             << hexBytes(buffer) << "] \"" << buffer << "\"";
    }
    if (got != nullptr) {
        *got = buffer.substr(0, matched);
    }
    link_.consume(matched);
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::readPast(const std::string& text, int timeoutMs) {
    std::string& buffer = link_.unread();
    std::size_t at = std::string::npos;
    // The first occurrence counts, also in bytes read before this call. With "ok,1,a|create,ok"
    // and the text "create,ok", at is 7 and 16 bytes are consumed.
    if (!link_.readUntil([&] { return (at = buffer.find(text)) != std::string::npos; },
                         timeoutMs)) {
        return ::testing::AssertionFailure()
               << "no \"" << text << "\" in [" << hexBytes(buffer) << "] \"" << buffer << "\"";
    }
    link_.consume(at + text.size());
    return ::testing::AssertionSuccess();
}

std::string LobbyClient::takeArrived() {
    while (link_.readMore(0)) {
    }
    return std::exchange(link_.unread(), {});
}

bool LobbyClient::expectClosed(int timeoutMs) {
    // Waits on the connection itself, past the buffered link, whose peerClosed() therefore does
    // not learn of this close.
    link_.unread().clear();
    return link_.link().waitClosed(timeoutMs);
}

::testing::AssertionResult LobbyClient::expectSilence(int ms) {
    const std::string& buffer = link_.unread();
    // Bytes left unread by an earlier step already break the silence, so there is no wait then. A
    // close by the peer brings no bytes and passes as silence.
    if (buffer.empty()) {
        link_.readMore(ms);
    }
    if (!buffer.empty()) {
        return ::testing::AssertionFailure()
               << "expected silence, got [" << hexBytes(buffer) << "] \"" << buffer << "\"";
    }
    return ::testing::AssertionSuccess();
}

bool LobbyClient::closedByServer(int timeoutMs) {
    return link_.readUntil([this] { return link_.peerClosed(); }, timeoutMs);
}

std::vector<LobbyClient::Arrival> LobbyClient::arrivals(std::size_t totalBytes, int timeoutMs) {
    std::vector<Arrival> out;
    std::string& buffer = link_.unread();
    std::size_t got = buffer.size();
    if (!buffer.empty()) {
        out.push_back({std::chrono::steady_clock::now(), std::exchange(buffer, {})});
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got < totalBytes) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !link_.readMore(static_cast<int>(left.count()))) {
            break;
        }
        // The buffer was emptied after the previous read, so its size is that of this read alone.
        // For a total of 10 with 4 bytes unread, reads of 5 and 3 give three arrivals and 12
        // bytes; the last is not trimmed. A timeout or close returns fewer.
        got += buffer.size();
        out.push_back({std::chrono::steady_clock::now(), std::exchange(buffer, {})});
    }
    return out;
}

::testing::AssertionResult LobbyClient::greet() {
    if (!link_.connected()) {
        return ::testing::AssertionFailure() << "not connected";
    }
    send(kHello);
    return expect("ok");
}

::testing::AssertionResult LobbyClient::createAccount(const std::string& name,
                                                      const std::string& password) {
    if (auto r = greet(); !r) {
        return r;
    }
    send(accountRequest(name, password));
    if (auto r = expect("create,ok"); !r) {
        return r << " (creating " << name << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::signUp(const std::string& name,
                                               const std::string& password) {
    if (auto r = createAccount(name, password); !r) {
        return r;
    }
    send(loginRequest(name, password));
    if (auto r = expect("login,ok"); !r) {
        return r << " (logging in " << name << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::logIn(const std::string& name) {
    if (auto r = greet(); !r) {
        return r;
    }
    send(accountRequest(name, "pw1"));
    // Skips to the reply where createAccount demands it as the next bytes, so lists sent in
    // between do no harm.
    if (auto r = readPast("create,ok"); !r) {
        return r << " (creating " << name << ")";
    }
    send(loginRequest(name, "pw1"));
    if (auto r = readPast("login,ok"); !r) {
        return r << " (logging in " << name << ")";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::enterLobby() {
    send(kLobby);
    if (auto r = readPast("ok,1,"); !r) {
        return r;
    }
    // The list runs to the last "|"; an empty list is the prefix alone.
    link_.readMore(50);
    // A copy without the "ok,1," prefix; the bytes also stay unread, so that later reads append to
    // them.
    lastList_ = link_.unread();
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult LobbyClient::createGame(const std::string& gameName, int slots) {
    send(createGameRequest(gameName, slots));
    return readPast("ok");
}

::testing::AssertionResult LobbyClient::joinListedGame(const std::string& gameName) {
    // The group picks the join text: J000123 from "Room.Ann.1.4.35.J000123". Players and slots are
    // one digit each here.
    const std::regex entry(regexEscaped(gameName) + "\\.[^.|]*\\.\\d\\.\\d\\.\\d+\\.(J\\d{6})");
    std::smatch m;
    // Up to 20 reads of at most 100 ms give a game created elsewhere about two seconds to show up.
    // Each copies the whole unread buffer again, so an entry cut in two is found once its rest
    // arrives.
    for (int i = 0; i < 20 && !std::regex_search(lastList_, m, entry); ++i) {
        link_.readMore(100);
        lastList_ = link_.unread();
    }
    if (!std::regex_search(lastList_, m, entry)) {
        return ::testing::AssertionFailure() << "no " << gameName << " in " << lastList_;
    }
    // Drops the old lists, so the reply is sought only in what comes next. The match points into
    // lastList_, which must stay unchanged until the join text is sent.
    link_.unread().clear();
    send(m[1].str());
    return readPast("ok,1:");
}

} // namespace support
