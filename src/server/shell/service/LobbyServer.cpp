/*
 * Builds the server's parts around one event loop, joins them by callbacks, and opens and closes
 * them in a fixed order. A new socket goes from listener_ to admission_, connections report
 * through handler_ to sessions_, and where there are relay threads handOver_ links them with the
 * main loop. start() follows construction, drain() gives running games time to end before it calls
 * done, and stop() closes everything and may be repeated. The methods take no lock, so they belong
 * on the loop's thread.
 */
#include "shell/service/LobbyServer.h"

#include "logic/ops/LogText.h"
#include "shell/accounts/OpenAccountStore.h"
#include "shell/config/OptionChanges.h"
#include "shell/federation/ServerList.h"
#include "shell/ops/ServerGauges.h"
#include "shell/ops/ServerLog.h"
#include "shell/ops/ServerStatus.h"

#include "MessageCatalogue.h"

#include <algorithm>

namespace server {

namespace {

// Ban reads and lease renewal are given the same pool, so they can wait behind hashing when both
// threads are busy.
constexpr std::size_t kHashingThreads = 2;

} // namespace

// The callbacks capture this and may use members set up after them, as the ban refresh does with
// moderation_, so none may run before construction is done. Relay threads, where configured, are
// already running when the constructor returns; the listener is not yet bound.
LobbyServer::LobbyServer(asio::io_context& loop, ServerOptions options)
    : options_(std::move(options)), loop_(loop), listener_(loop),
      stalls_(
          loop.get_executor(), [this] { return std::chrono::milliseconds(options_.stallMs); },
          [this] { sessions_.checkStalls(); }),
      lobbyUpdate_(loop), accounts_(openAccountStore(options_)), hasher_(options_.hashCost),
      workers_(loop, kHashingThreads), table_(loop.get_executor(), options_),
      sessions_(table_, *accounts_, hasher_, workers_, serverListMessage(options_),
                [](LogPriority priority, const std::string& line) { logLine(priority, line); }),
      handler_(sessions_), leaseRenewal_(loop, *accounts_, workers_, sessions_,
                                         std::chrono::seconds(options_.leaseRenewS)),
      shared_{options_, handler_,
              [this](const Connection& gone) { table_.forget(gone.id(), gone.address()); },
              [](const std::string& line) { logLine(line); }, &sessions_.metrics()},
      handOver_(loop, table_, sessions_, shared_), banStore_(openBanStore(options_)),
      banRefresh_(loop, bans_, *banStore_, workers_, std::chrono::seconds(options_.banRefreshS),
                  [this] {
                      // A ban found on a later read also closes connections that are already open.
                      // Reads that close none leave no line in the log.
                      if (const int closed = moderation_.closeBanned(); closed > 0) {
                          logLine("bans read again: " + std::to_string(closed) +
                                  " connection(s) closed");
                      }
                  }),
      moderation_(sessions_, bans_, *banStore_, workers_,
                  {[this] { return table_.clients(); },
                   [this](SessionId id, const std::string& why) { handOver_.kick(id, why); },
                   [](const std::string& line) { logLine(line); }}),
      admission_(options_, table_, bans_, shared_, sessions_.metrics(), sessions_.guardCounts()),
      admin_(
          loop, options_.adminSocket,
          [this](const std::string& line, unsigned uid, AdminSocket::Reply reply) {
              // The parse gives either a command or the text of why it is none. The second is
              // logged and answered here; only a command goes to moderation_, together with the
              // reply it has to give.
              const auto parsed = parseAdminCommand(splitWords(line));
              if (const auto* why = std::get_if<std::string>(&parsed)) {
                  logLine(LogPriority::warning, "admin (uid " + std::to_string(uid) + "): \"" +
                                                    logText(line) + "\": not a command");
                  reply("error: " + *why + "\n");
                  return;
              }
              moderation_.run(std::get<AdminCommand>(parsed), uid, std::move(reply));
          },
          [](LogPriority priority, const std::string& line) { logLine(priority, line); }),
      drainCheck_(loop) {
    sessions_.setBans(&bans_);
    using Role = ServerOptions::Role;
    // Receiving announcements is ruled out for a game server and sending them, below, for a
    // master. A role that is neither can do both, each when its option is set.
    if (options_.role != Role::game && !options_.announceAddress.empty()) {
        announce_ = std::make_unique<AnnounceService>(loop, options_);
        announce_->announcementsReceived = &sessions_.metrics().announcementsReceived;
        sessions_.setServerListSource([this] { return announce_->listMessage(); });
    }
    if (options_.role == Role::master) {
        sessions_.refuseAccounts();
    }
    if (options_.role != Role::master && !options_.announceTo.empty()) {
        announcer_ = std::make_unique<Announcer>(
            loop, options_,
            // Draining, or with every relay thread at capacity, it takes nobody new: announced
            // full, its masters leave it out at once.
            [this] {
                return draining() || full() ? options_.maxConnections
                                            : static_cast<int>(table_.size());
            });
    }
    registerServerGauges(sessions_, table_, [this] { return listener_.failures(); });
    // relays_ stays null from here on, which stop(), reload() and full() test for.
    if (options_.relayThreads <= 0 || options_.role == Role::master) {
        return;
    }
    // The hand-over and the relays need each other: its hooks go into their constructor, and it
    // gets the pointer to them afterwards.
    relays_ = std::make_unique<RelayThreads>(options_, handOver_.hooks(sessions_.metrics()));
    relays_->describeTo(sessions_.metrics().registry);
    handOver_.setRelays(relays_.get());
    sessions_.setGameRelay(relays_.get());
}

LobbyServer::~LobbyServer() {
    stop();
    // The work under way uses the hasher and the logic: done before either goes.
    workers_.join();
}

void LobbyServer::start() {
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options_.address), options_.port);
    // Bound early because the announcers below are given port(), which for a configured port of 0
    // is known only after binding. Nobody can connect before listen().
    listener_.bind(at);
    sessions_.setAccountsPerAddressHour(options_.accountsPerAddressHour);
    // Read here on the loop, not on a worker, so that the bans are in place before the first
    // connection is admitted.
    loadBans();
    banRefresh_.start();
    admin_.open();
    if (announce_) {
        announce_->start(port());
    }
    if (announcer_) {
        announcer_->start(port());
    }
    leaseRenewal_.start();
    if (options_.statusListen) {
        status_ = std::make_unique<StatusListener>(
            loop_, options_.statusAddress, options_.statusPort,
            StatusListener::Sources{
                [this] { return sessions_.metrics().registry.text(); },
                [this] { return serverStatus(options_.name, sessions_, table_, relays_.get()); },
                [this] { return sessions_.draining(); }});
        status_->start();
    }
    sessions_.setChangeLimit(options_.changesPerS);
    sessions_.setLobbyUpdates(std::chrono::milliseconds(options_.lobbyUpdateMs),
                              [this](Clock::time_point at, std::function<void()> callback) {
                                  // One timer serves every request: setting a new time cancels a
                                  // wait still pending, whose callback is then dropped because its
                                  // handler gets an error.
                                  lobbyUpdate_.expires_at(at);
                                  lobbyUpdate_.async_wait([this, callback = std::move(callback)](
                                                              const asio::error_code& e) {
                                      if (!e && !stopped_) {
                                          callback();
                                      }
                                  });
                              });
    sessions_.setStallLimit(std::chrono::milliseconds(options_.stallMs));
    stalls_.start();
    // Last: whoever can connect finds the admin socket and everything else ready.
    listener_.listen();
    logLine("listening on " + options_.address + ":" + std::to_string(port()));
    // Connections made between listen() and this call wait in the system's queue and are accepted
    // now.
    listener_.start([this](asio::ip::tcp::socket socket) { admission_.admit(std::move(socket)); },
                    [this](const asio::error_code& error) { admission_.acceptFailed(error); });
}

void LobbyServer::stop() {
    if (stopped_) {
        return;
    }
    // Set before the timers are cancelled, as a handler already queued may still run without an
    // error and has only this to tell it to do nothing. It also makes the destructor's call
    // harmless after an earlier stop().
    stopped_ = true;
    handOver_.stop();
    listener_.close();
    stalls_.stop();
    drainCheck_.cancel();
    admin_.close();
    if (relays_) {
        // Only posts to the threads; they are joined when relays_ is destroyed.
        relays_->stop();
    }
    if (announce_) {
        announce_->stop();
    }
    if (announcer_) {
        announcer_->stop();
    }
    leaseRenewal_.stop();
    banRefresh_.stop();
    if (status_) {
        status_->stop();
    }
    lobbyUpdate_.cancel();
    table_.shutdownAll();
}

std::uint16_t LobbyServer::statusPort() const {
    // Also 0 before start(), which creates the status listener.
    return status_ ? status_->port() : 0;
}

std::uint16_t LobbyServer::port() const {
    return listener_.endpoint().port();
}

void LobbyServer::drain(std::chrono::seconds limit, std::function<void()> done) {
    // A call that is turned away here never calls its done. Neither does a drain that stop()
    // interrupts, since the next check then ends without going on.
    if (sessions_.draining() || stopped_) {
        return;
    }
    sessions_.setDraining(true);
    listener_.close();
    logLine("draining: no new connections, logins or games; " +
            std::to_string(sessions_.runningGames()) + " running game(s), waiting up to " +
            std::to_string(limit.count()) + " s for them to end");
    watchDrain(Clock::now() + limit, std::move(done));
}

void LobbyServer::watchDrain(Clock::time_point deadline, std::function<void()> done) {
    // The first check is made inside drain() itself, so done may be called before drain() returns:
    // when no game is running, or with a limit of 0.
    if (sessions_.runningGames() == 0 || Clock::now() >= deadline) {
        logLine(sessions_.runningGames() == 0
                    ? "drained: no game is running"
                    : "drain limit reached with " + std::to_string(sessions_.runningGames()) +
                          " game(s) still running");
        done();
        return;
    }
    // Looks again every 100 ms, so done can come about that much after the last game's end or the
    // deadline.
    drainCheck_.expires_after(std::chrono::milliseconds(100));
    drainCheck_.async_wait([this, deadline, done = std::move(done)](const asio::error_code& e) {
        if (!e && !stopped_) {
            watchDrain(deadline, done);
        }
    });
}

void LobbyServer::reload(const ServerOptions& fresh) {
    // The changes and the lines below compare the old options with the fresh ones, so both come
    // before options_ is overwritten.
    const auto changes = optionChanges(options_, fresh);
    for (const OptionChange& c : changes) {
        logLine(changeLine(c));
    }
    for (const std::string& line : overrideLines(options_, fresh)) {
        logLine(line);
    }
    // From here on the parts are given options_, not fresh, so that they agree with what the
    // server itself goes by. The setters are needed because sessions_ was given values, not the
    // options.
    options_ = reloadable(options_, fresh);
    sessions_.setServerList(serverListMessage(options_));
    sessions_.setStallLimit(std::chrono::milliseconds(options_.stallMs));
    sessions_.setAccountsPerAddressHour(options_.accountsPerAddressHour);
    sessions_.setChangeLimit(options_.changesPerS);
    sessions_.setLobbyUpdateInterval(std::chrono::milliseconds(options_.lobbyUpdateMs));
    // A stopped server must not begin watching again. Otherwise this starts the watch if stallMs
    // was 0 before.
    if (!stopped_) {
        stalls_.start();
    }
    if (relays_) {
        relays_->reload(options_);
    }
    // Logged once the bans have been read again, on a worker.
    banRefresh_.now([this, changed = changes.size()](const std::string&) {
        logLine("reloaded: " + std::to_string(changed) + " option(s) changed, " +
                std::to_string(bans_.all(unixNow()).size()) + " ban(s) in force");
    });
}

void LobbyServer::loadBans() {
    try {
        // When the store throws, replace() is not reached and bans_ stays as it was. At the start
        // that means the server opens without bans, until a refresh succeeds.
        bans_.replace(banStore_->bans(unixNow()));
    } catch (const StoreError& e) {
        logLine(LogPriority::error, std::string("bans: ") + e.what());
    }
}

bool LobbyServer::full() const {
    const GameRooms& rooms = sessions_.rooms();
    // Rooms not yet running are counted as games to come. With 12 rooms and 9 running, 3 wait, and
    // a new one needs space for 4: threads with 3.5 left make the server full. Without relay
    // threads it is never full in this sense.
    return relays_ && relays_->full(rooms.roomCount() - rooms.runningGames());
}

} // namespace server
