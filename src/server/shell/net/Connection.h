// One client's connection: its socket, its reader, the queue of what it is sent (one write at a
// time, each paced after the one before whenever it was queued, the newest of a kind replacing
// an older one still waiting) and its timers. It
// hands each read's messages to the session logic. Every pending operation holds the object, so
// it lives until the last of them has come back; closing cancels them all.
#pragma once

#include "logic/sessions/ClientProtocol.h"
#include "logic/wire/MessageInterval.h"
#include "logic/wire/MessageReader.h"
#include "logic/wire/Outbox.h"
#include "logic/wire/WritePace.h"
#include "shell/config/ServerOptions.h"
#include "shell/net/ConnectionHandler.h"
#include "shell/net/ConnectionState.h"
#include "shell/net/TcpSnapshot.h"

#include <asio.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace server {

class Connection : public std::enable_shared_from_this<Connection> {
public:
    // What every connection of a server shares, owned by the server: used only from the
    // connections' operations, which never run once the server has gone.
    struct Shared {
        const ServerOptions& options;
        ConnectionHandler& handler;
        // Told once, when a connection closes of itself, before the logic hears of it.
        std::function<void(const Connection&)> gone;
        // A line for the server's log.
        std::function<void(const std::string&)> log;
        // Where drops are counted by reason (none: not counted); shared by every loop.
        ServerMetrics* metrics = nullptr;
        // Reads learn from the kernel when the socket is empty and wait for readiness then,
        // without a read that finds nothing (see DrainingBuffer); the loop must call endMissed
        // for each connection whose snapshot says its peer ended it.
        bool readHints = false;
    };

    Connection(asio::ip::tcp::socket socket, SessionId id, std::string address, Shared& shared);
    // Takes over a connection another loop handed over (see handOver); resume() goes on.
    Connection(ConnectionState state, const asio::any_io_executor& executor, Shared& shared);

    SessionId id() const { return session_.id; }
    const std::string& address() const { return session_.address; }
    Session& session() { return session_; }

    // Starts reading and the clocks on the version check and the login.
    void start();
    // kind: see Outbox::sendLatest; empty for a message every copy of which counts.
    void queue(const std::string& message, const std::string& kind);
    // The same for bytes shared with other connections.
    void queue(const std::shared_ptr<const std::string>& message, const std::string& kind);
    // A relayed packet, shared by its game's players, and its frame clock, told once written.
    void queue(const std::shared_ptr<const std::string>& packet, std::shared_ptr<FrameSent> sent);
    void closeAfterWrites();
    void wakeAt(ClientLinks::Clock::time_point at, std::function<void()> callback);
    int latencyMs();
    // The link's least round trip the kernel saw (tcpi_min_rtt): the smoothed one holds the
    // waits of delayed acknowledgements and of the server's own pacing. 0 when unknown.
    std::chrono::microseconds roundTrip();
    // What the kernel knows of the link now.
    TcpSnapshot snapshot();
    // Its peer ended it (see Shared::readHints): the connection ends as if its read had seen
    // that end.
    void endMissed();
    // The server stops: closes without telling anyone.
    void shutdown();
    // A moderator's kick: closes now, logs why and tells the logic, as when the client leaves.
    void kick(const std::string& why) { finish(why); }
    // Stops reading, writing and its timers; once what was under way has come back (a read's
    // bytes kept, a write's progress counted), gives up its socket and hands all it holds to
    // done, on this loop, never from inside this call. It does nothing after that.
    void handOver(std::function<void(ConnectionState)> done);
    // Goes on from a handed-over state on this loop: the bytes read and not handled first.
    void resume();
    // -1 once closed.
    int nativeHandle() { return socket_.is_open() ? socket_.native_handle() : -1; }

private:
    void read();
    // Reads on, or once the messages held back for the player's budget have been handled.
    void readWhenNothingHeld();
    void onRead(std::size_t n);
    // The bytes of one read through the reader to the handler; false when reading must not go
    // on (closed, or handed over).
    bool handle(std::string_view bytes);
    // Hands the state over once nothing is under way.
    void settleHandOver();
    // A write came back while being handed over, with n bytes of the front written.
    void writtenWhileMoving(const asio::error_code& error, std::size_t n);
    void watchIncomplete(bool completedSome);
    void watchLoneGameClosed();
    void watchLogin();
    // The pace the options set, on whichever loop the connection runs.
    static WritePace paceOf(const ServerOptions& options);
    // Keeps the usual time between two messages queued, which tells the pace whether waiting
    // for each acknowledgement would hold the game up.
    void noteQueued();
    // Writes the front of the queue now, or once the pace allows.
    void writeWhenPaced();
    // Writes the front, or starts its write on the loop: true when written and the next may go.
    bool writeFront();
    void onWritten();
    // The front is written whole, or its first `sent` bytes are.
    void written();
    void keepRest(std::size_t sent);
    // Closes, logs why unless it is empty, and tells the server and the logic. Once only.
    // dropped: counted in the metrics under that reason.
    void finish(const std::string& why, std::optional<DropReason> dropped = std::nullopt);
    // A socket error's reason to count, if it is one the server caused.
    static std::optional<DropReason> dropReason(const asio::error_code& error);
    void closeSocket();
    // Every timer below: on closing, and on leaving for another loop.
    void cancelTimers();

    static constexpr std::size_t kReadSize = 4096;
    // How long a lone 08 after whole units waits for the rest of a unit it might begin: a
    // client writes each unit in one send, so its rest comes at once or not at all.
    static constexpr std::chrono::milliseconds kLoneByteWait{50};
    using Outgoing = ConnectionState::Outgoing;
    static std::size_t costOf(const Outgoing& o);
    void queue(Outgoing o);

    asio::ip::tcp::socket socket_;
    Session session_;
    Shared& shared_;
    MessageReader reader_;
    std::array<char, kReadSize> incoming_{};
    bool readHintsSet_ = false;
    std::deque<Outgoing> outgoing_;
    std::size_t queuedBytes_ = 0;
    bool overflowed_ = false; // closed once the loop is back from whatever sent
    bool writing_ = false;    // the front is being written
    bool paced_ = false;      // the front waits for the pace
    bool closeAfterWrites_ = false;
    WritePace pace_;
    // When the last write ended, or the repair of a loss on the link that held it.
    std::optional<asio::steady_timer::time_point> lastWrite_;
    bool awaitedRepair_ = false; // the front waited while the link repaired a loss
    MessageInterval interval_;
    bool pacedInGame_ = false; // whether interval_ measures a running game
    asio::steady_timer paceTimer_;
    asio::steady_timer wakeTimer_;
    // Since when the connection owes the rest of a message (or, from the start, its version
    // check); empty while it owes nothing.
    std::optional<asio::steady_timer::time_point> incompleteSince_;
    asio::steady_timer incompleteTimer_;
    asio::steady_timer loneByteTimer_;
    asio::steady_timer loginTimer_;
    asio::steady_timer heldTimer_;
    std::uint64_t reads_ = 0;
    bool readCredentials_ = false; // the last read held a login or an account request
    bool reading_ = false;
    // Set from handOver() on; cleared once the state has been handed over.
    std::function<void(ConnectionState)> handedOver_;
    bool moving_ = false;
    std::string unhandled_;
    std::optional<std::string> endedWith_;
};

} // namespace server
