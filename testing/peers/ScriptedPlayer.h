// A client of the lobby server played from a script over a real loopback connection: the road
// from the version check to a running game in single steps, and reads that wait for a text
// in the stream (replies may merge, since tests run the server without pacing).
#pragma once

#include "BufferedLink.h"

#include <cstdint>
#include <string>

namespace faults {

inline constexpr int kWaitMs = 3000;

class ScriptedPlayer {
public:
    // Connects from a loopback source address; check connected() before use.
    explicit ScriptedPlayer(std::uint16_t port, const std::string& from = "127.0.0.1");
    // With a receive buffer of this many bytes, set before connecting: a client that stops
    // reading then fills up at once, not after the kernel has grown its buffer to megabytes.
    ScriptedPlayer(std::uint16_t port, int receiveBuffer);

    bool connected() const { return stream_.connected(); }
    support::TcpConnection& link() { return stream_.link(); }
    void send(const std::string& bytes) { stream_.send(bytes); }

    // Reads until the stream holds text and consumes up to its end; false on timeout or close.
    bool expect(const std::string& text, int timeoutMs = kWaitMs);
    // Whatever was read and not yet consumed.
    const std::string& unread() const { return stream_.unread(); }
    // Reads what has arrived, without waiting, and hands it over with what was unread.
    std::string takeArrived();
    // Reads until the peer closes; false when it is still open after timeoutMs.
    bool expectClosed(int timeoutMs = kWaitMs);

    // Each step sends its request and waits for the reply; false when the reply did not come.
    bool greet();
    bool createAccountAndLogIn(const std::string& name);
    bool enterLobby();
    bool createGame(const std::string& gameName, int slots);
    // Joins the first game of the lobby list whose name is gameName (the player is in the
    // lobby and the list has arrived).
    bool joinListedGame(const std::string& gameName);
    bool logIn(const std::string& name) { return greet() && createAccountAndLogIn(name); }

private:
    support::BufferedLink stream_;
    std::string lastList_;
};

// Two to four players in a running game: the first creates it, the others join from the lobby,
// every game links, the creator starts. Names are prefix1, prefix2...
bool startGame(ScriptedPlayer* const* players, int count, const std::string& prefix);

} // namespace faults
