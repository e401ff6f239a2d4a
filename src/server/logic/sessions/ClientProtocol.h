// What each client's messages do, from the version check through login or account creation to
// the rooms, for every connection. Free of sockets: it answers through ClientLinks, keeps
// accounts in an AccountStore and hashes passwords on Workers. Everything but the work handed
// to the workers (hashing, and every call to the store) runs on the event loop.
#pragma once

#include "logic/accounts/AccountStore.h"
#include "logic/accounts/PasswordHasher.h"
#include "logic/accounts/Secret.h"
#include "logic/guards/CreationSlidingWindow.h"
#include "logic/guards/GuardCounts.h"
#include "logic/guards/LogTokenBuckets.h"
#include "logic/guards/LoginBackoff.h"
#include "logic/lobby/GameRooms.h"
#include "logic/moderation/BanList.h"
#include "logic/ops/LogPriority.h"
#include "logic/ops/ServerMetrics.h"
#include "logic/sessions/ClientLinks.h"
#include "logic/sessions/Session.h"
#include "logic/sessions/Workers.h"
#include "logic/wire/ClientMessage.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace server {

class ClientProtocol {
public:
    using Log = std::function<void(LogPriority, const std::string&)>;

    // serverList: the server list message as sent.
    ClientProtocol(ClientLinks& connections, AccountStore& accounts, const PasswordHasher& hasher,
                   Workers& workers, std::string serverList, Log log);

    // The messages of one read, in order. Returns why the connection must close at once
    // (empty: without a word in the log), or nothing while it goes on. A session that has
    // ended takes no more.
    std::optional<std::string> received(Session& s, const std::vector<ClientMessage>& messages);
    // The connection has closed, whichever end closed it: the session ends. Not called when
    // the whole server stops.
    void disconnected(Session& s);

    bool inGame(SessionId id) const { return rooms_.inGame(id); }
    // The player's connection is back from a relay thread, out of its game: the rooms take it
    // out too, as the thread did.
    void returnedFromGame(Session& s);
    // How long a running game's frame waits for a player before the game goes on without it
    // (0: for ever); checkStalls, called from time to time, does the going on.
    void setStallLimit(std::chrono::milliseconds limit) { rooms_.stallLimit = limit; }
    void checkStalls() { rooms_.checkStalls(); }
    // Running games are relayed there from their start (none: on this loop).
    void setGameRelay(GameRelay* relay) { rooms_.host = relay; }
    // Accounts one address may make in an hour (0: any number).
    void setAccountsPerAddressHour(int limit) { creationLimit_.setPerWindow(limit); }
    GuardCounts& guardCounts() { return counts_; }
    // Asked for the server list at each request, in place of the fixed one: a master's list
    // changes as servers come and go.
    void setServerListSource(std::function<std::string()> list) { listSource_ = std::move(list); }
    // A master alone keeps no accounts: logins and new accounts are refused.
    void refuseAccounts() { refuseAccounts_ = true; }
    // What the logic counts; the shell adds its own figures to the registry.
    ServerMetrics& metrics() { return metrics_; }
    std::size_t loggedInCount() const { return loggedIn_.size(); }
    // Lobby changes (games created, joined and left, lobby lists asked for) and game link
    // changes one player may make a second, a second's worth at once: further lobby changes
    // wait, further link changes drop the player. 0: no limit. Applies from the next login.
    void setChangeLimit(int perSecond) { changesPerS_ = perSecond; }
    // Lobby lists to the players watching it go at most once an interval; later calls back on
    // the loop at a time (one call waiting at most).
    void setLobbyUpdates(std::chrono::milliseconds interval, GameRooms::Later later) {
        rooms_.setLobbyUpdates(interval, std::move(later));
    }
    // A reload's interval, from the next change on.
    void setLobbyUpdateInterval(std::chrono::milliseconds interval) {
        rooms_.setLobbyUpdateInterval(interval);
    }
    // While messages of the session wait for its lobby-change budget: when to resumeHeld().
    std::optional<std::chrono::steady_clock::time_point> heldUntil(const Session& s) const;
    // Handles the messages that waited, as received() does.
    std::optional<std::string> resumeHeld(Session& s);
    // True until the version check has been passed.
    static bool awaitsVersionCheck(const Session& s) { return s.phase == Session::Phase::greeting; }

    // While the server drains before it stops: logins and new games are refused, the games
    // already running go on.
    void setDraining(bool on) { draining_ = on; }
    bool draining() const { return draining_; }
    std::size_t runningGames() const { return rooms_.runningGames(); }
    const GameRooms& rooms() const { return rooms_; }
    // A reload may change the list handed out.
    void setServerList(std::string list) { serverList_ = std::move(list); }
    // Checked at each login; none when unset.
    void setBans(const BanList* bans) { bans_ = bans; }

    // With a shared store, one renewal of the leases: the players logged in here, whose
    // leases are renewed, and the leases of players gone while the store was away, to be let
    // go of now (taken out: handed back by leasesRenewed when still not let go of).
    struct LeaseRound {
        std::vector<SessionId> holders;
        std::vector<std::pair<std::string, SessionId>> releases;
    };
    LeaseRound leaseRound();
    // renewed: the holders the store renewed, none when it did not answer. A player whose
    // lease another server took meanwhile is logged out here: the newer login wins.
    void leasesRenewed(const LeaseRound& round,
                       const std::optional<std::vector<std::uint64_t>>& renewed,
                       std::vector<std::pair<std::string, SessionId>> notReleased);

private:
    std::optional<std::string> handle(Session& s, const ClientMessage& m);
    // A lobby change over the player's budget: it and what follows wait.
    bool mustWait(Session& s, const ClientMessage& m);
    void greet(Session& s, const ClientMessage& m);
    void login(Session& s, const ClientMessage& m);
    void checkLogin(SessionId id, const std::string& name, const std::string& address,
                    const std::shared_ptr<Secret>& password);
    void loginChecked(SessionId id, const std::string& name, const std::string& address, bool ok);
    // The password was right and the name is free here: with a shared store, once its lease
    // is had.
    void claim(SessionId id, const std::string& name);
    void loggedIn(SessionId id, const std::string& name);
    void dropLease(const std::string& name, SessionId holder);
    void keepUnreleased(std::vector<std::pair<std::string, SessionId>> leases);
    void createAccount(Session& s, const ClientMessage& m);
    // A line of the log on account of a connection, within its share (0: of none).
    void note(SessionId id, const std::string& line) { note(id, LogPriority::info, line); }
    void note(SessionId id, LogPriority priority, const std::string& line);

    // What a worker found, for the loop to act on.
    struct LoginOutcome {
        bool ok = false;
        bool rehashed = false; // a hash of an older cost made anew
        std::string storeError;
    };
    struct LeaseOutcome {
        bool taken = false;
        std::string storeError;
    };
    struct CreationOutcome {
        bool created = false;
        std::string refusal;    // why the request was refused before hashing
        std::string storeError; // the insert failed
    };

    ClientLinks& connections_;
    AccountStore& accounts_;
    const PasswordHasher& hasher_;
    Workers& workers_;
    std::string serverList_;
    std::function<std::string()> listSource_;
    bool refuseAccounts_ = false;
    Log log_;
    // What an unknown name's attempt is checked against, so that it costs one check as a wrong
    // password does.
    std::string unknownNameHash_;
    LoginBackoff throttle_;
    CreationSlidingWindow creationLimit_;
    GuardCounts counts_;
    ServerMetrics metrics_;
    LogTokenBuckets logBudget_;
    SessionId current_ = 0; // whose message or close is being handled, for the rooms' log
    GameRooms rooms_;
    std::map<std::string, SessionId> loggedIn_; // folded names, also while a lease is sought
    // Leases of players gone whose release the store did not take: let go of at the next
    // renewal, so that a logout while the store is away does not lock the account out.
    std::vector<std::pair<std::string, SessionId>> unreleased_;
    bool draining_ = false;
    const BanList* bans_ = nullptr;
    int changesPerS_ = 0;
};

} // namespace server
