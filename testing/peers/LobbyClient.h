// A scripted client of the lobby server over loopback: it sends the client's bytes and reads
// the server's replies by their content, so that the test does not depend on how the stream
// cut them (pacing is tested on its own). Its reads either take the next bytes exactly or skip
// to a text, for servers run without pacing whose replies merge with lists in between.
#pragma once

#include "BufferedLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace support {

inline const std::string kHello("\x01\x00\x01\x04", 4);
inline const std::string kLeaveLobby("\xFF\xFF\xFF\xFF", 4);
inline const std::string kLeaveGame("\xFE\xFF\xFF\xFF", 4);
inline const std::string kLobby = "\x06";
inline const std::string kGameConnected = "\x07";
inline const std::string kGameClosed = "\x08";
inline const std::string kStart = "\x09";

std::string loginRequest(const std::string& name, const std::string& password);
std::string accountRequest(const std::string& name, const std::string& password);
std::string createGameRequest(const std::string& game, int slots);
// A lobby list as the server sends it: "ok,1," and each "game.creator.players.slots" entry
// followed by any latency, a join text and "|", as a pattern.
std::string lobbyListPattern(const std::vector<std::string>& entries);

// The join text of the listed game whose entry begins with entryStart; empty without one.
std::string joinText(const std::string& list, const std::string& entryStart);

inline constexpr int kWaitMs = 3000;

class LobbyClient {
public:
    // source: a loopback address to connect from (127.0.0.1 when empty); check connected()
    // before use where the server may refuse.
    explicit LobbyClient(std::uint16_t port, const std::string& source = "");
    // With a receive buffer of this many bytes, set before connecting: a client that stops
    // reading then fills up at once, not after the kernel has grown its buffer to megabytes.
    LobbyClient(std::uint16_t port, int receiveBuffer);

    bool connected() const { return link_.connected(); }

    void send(const std::string& bytes);
    // The next bytes from the server are exactly these.
    ::testing::AssertionResult expect(const std::string& bytes, int timeoutMs = 5000);
    // The next bytes from the server make up a whole match of pattern; got: what matched.
    ::testing::AssertionResult expectMatch(const std::string& pattern, std::string* got = nullptr,
                                           int timeoutMs = 5000);
    // Reads until the stream holds text and consumes up to its end, skipping what came before.
    ::testing::AssertionResult readPast(const std::string& text, int timeoutMs = kWaitMs);
    // Whatever was read and not yet consumed.
    const std::string& unread() const { return link_.unread(); }
    // Reads what has arrived, without waiting, and hands it over with what was unread.
    std::string takeArrived();
    // Reads, dropping what comes, until the peer closes; false when it is still open after
    // timeoutMs.
    bool expectClosed(int timeoutMs = kWaitMs);
    // Nothing arrives for ms milliseconds.
    ::testing::AssertionResult expectSilence(int ms);
    // The server closes the connection within timeoutMs (bytes before the close are kept).
    bool closedByServer(int timeoutMs = 5000);

    // Each read until totalBytes arrived, with its time, for tests of how messages are cut;
    // bytes already read ahead come first, at the time of the call.
    struct Arrival {
        std::chrono::steady_clock::time_point at;
        std::string bytes;
    };
    std::vector<Arrival> arrivals(std::size_t totalBytes, int timeoutMs = 5000);

    // The version check.
    ::testing::AssertionResult greet();
    // The version check and a new account.
    ::testing::AssertionResult createAccount(const std::string& name, const std::string& password);
    // The version check, a new account and a login.
    ::testing::AssertionResult signUp(const std::string& name, const std::string& password);

    // The steps of a player named name with the password "pw1", each sent and its reply
    // skipped to: the version check and a new account's login, the lobby list, a new game, and
    // the join of the first listed game of that name (once in the lobby).
    ::testing::AssertionResult logIn(const std::string& name);
    ::testing::AssertionResult enterLobby();
    ::testing::AssertionResult createGame(const std::string& gameName, int slots);
    ::testing::AssertionResult joinListedGame(const std::string& gameName);

    TcpConnection& connection() { return link_.link(); }
    void close() { link_.link().close(); }
    void reset() { link_.link().reset(); }

private:
    BufferedLink link_;
    std::string lastList_;
};

// Logs in, asking again while the server has not yet let go of the name's earlier login (it
// notices a close on its own time; a refusal in use does not throttle).
::testing::AssertionResult logInOnceFree(LobbyClient& c, const std::string& name,
                                         const std::string& password);

// Each of the clients receives these replies, in this order.
::testing::AssertionResult eachReceives(std::initializer_list<LobbyClient*> clients,
                                        std::initializer_list<std::string> replies);

// The creator opens a room.
::testing::AssertionResult openRoom(LobbyClient& creator, const std::string& game, int slots);

// The creator opens a room and links its game; roster: the room's list that follows.
::testing::AssertionResult openLinkedRoom(LobbyClient& creator, const std::string& game, int slots,
                                          const std::string& roster);

// The player asks for the lobby, sees these entries, and joins the game whose entry begins
// with entryStart.
::testing::AssertionResult joinFromLobby(LobbyClient& c, const std::string& entryStart,
                                         const std::vector<std::string>& listed);

// The joiner joins from the lobby as above, and then each client of the room, the joiner
// included, receives the room's roster.
::testing::AssertionResult joinSeenBy(LobbyClient& joiner, const std::string& entryStart,
                                      const std::vector<std::string>& listed,
                                      std::initializer_list<LobbyClient*> room,
                                      const std::string& roster);

} // namespace support
