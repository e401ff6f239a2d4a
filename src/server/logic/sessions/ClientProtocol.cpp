#include "logic/sessions/ClientProtocol.h"

#include "logic/accounts/FoldedName.h"
#include "logic/lobby/HandToRooms.h"
#include "logic/ops/LogText.h"
#include "logic/relay/InGameMessage.h"

#include "MessageCatalogue.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <memory>

namespace server {

namespace {

// More messages waiting than a client could mean at once: one read of the smallest ones is
// about four thousand.
constexpr std::size_t kMaxHeld = 1024;

// Leases let go of while the store was away, kept to be let go of once it is back.
constexpr std::size_t kMaxUnreleased = 100000;

} // namespace

ClientProtocol::ClientProtocol(ClientLinks& connections, AccountStore& accounts,
                               const PasswordHasher& hasher, Workers& workers,
                               std::string serverList, Log log)
    : connections_(connections), accounts_(accounts), hasher_(hasher), workers_(workers),
      serverList_(std::move(serverList)), log_(std::move(log)),
      unknownNameHash_(hasher_.hash("no account has this")),
      rooms_(connections_, [this](SessionId id) { return connections_.latencyMs(id); }) {
    rooms_.log = [this](const std::string& line) { note(current_, line); };
    rooms_.metrics = &metrics_;
}

void ClientProtocol::note(SessionId id, LogPriority priority, const std::string& line) {
    // Work that comes back after its connection has gone logs once.
    if (id == 0 || connections_.session(id) == nullptr) {
        log_(priority, line);
        return;
    }
    const LogTokenBuckets::Verdict v =
        logBudget_.take(std::to_string(id), LogTokenBuckets::Clock::now());
    if (!v.log) {
        ++counts_.logLinesDropped;
        return;
    }
    if (v.leftOut > 0) {
        log_(LogPriority::info, "connection " + std::to_string(id) + ": " +
                                    std::to_string(v.leftOut) + " lines left out of the log");
    }
    log_(priority, line);
}

void ClientProtocol::disconnected(Session& s) {
    const Session::Phase was = s.phase;
    s.phase = Session::Phase::ended;
    // What its close logs comes once: outside its share.
    if (was == Session::Phase::loggedIn) {
        loggedIn_.erase(foldedName(s.name));
        rooms_.disconnected(s.id);
        log_(LogPriority::info, s.name + " logged out");
        dropLease(s.name, s.id);
    }
    if (const std::uint64_t leftOut = logBudget_.forget(std::to_string(s.id))) {
        log_(LogPriority::info, "connection " + std::to_string(s.id) + " from " + s.address + ": " +
                                    std::to_string(leftOut) + " lines left out of the log");
    }
}

std::optional<std::string> ClientProtocol::received(Session& s,
                                                    const std::vector<ClientMessage>& messages) {
    if (s.phase == Session::Phase::ended) {
        return std::string(); // a read already on its way when the connection closed
    }
    current_ = s.id;
    for (std::size_t i = 0; i < messages.size(); ++i) {
        if (!s.held.empty() || mustWait(s, messages[i])) {
            current_ = 0;
            s.held.insert(s.held.end(), messages.begin() + static_cast<std::ptrdiff_t>(i),
                          messages.end());
            if (s.held.size() > kMaxHeld) {
                return "too many lobby changes at once";
            }
            return std::nullopt;
        }
        if (auto why = handle(s, messages[i])) {
            current_ = 0;
            return why;
        }
    }
    current_ = 0;
    return std::nullopt;
}

bool ClientProtocol::mustWait(Session& s, const ClientMessage& m) {
    using K = ClientMessageKind;
    // In a running game nothing changes the lobby, and the relay must not wait.
    if (s.phase != Session::Phase::loggedIn || rooms_.inGame(s.id)) {
        return false;
    }
    const bool change = m.kind == K::createGameRequest || m.kind == K::joinGameRequest ||
                        m.kind == K::lobbyRequest || m.kind == K::leaveGame;
    return change && !s.lobbyChanges.take(TokenBucket::Clock::now());
}

std::optional<std::chrono::steady_clock::time_point>
ClientProtocol::heldUntil(const Session& s) const {
    if (s.held.empty()) {
        return std::nullopt;
    }
    return s.lobbyChanges.nextAt(TokenBucket::Clock::now());
}

std::optional<std::string> ClientProtocol::resumeHeld(Session& s) {
    std::vector<ClientMessage> waiting(std::make_move_iterator(s.held.begin()),
                                       std::make_move_iterator(s.held.end()));
    s.held.clear();
    return received(s, waiting);
}

std::optional<std::string> ClientProtocol::handle(Session& s, const ClientMessage& m) {
    using K = ClientMessageKind;
    if (m.kind == K::invalid) {
        return "protocol error";
    }
    switch (s.phase) {
    case Session::Phase::greeting:
        if (m.kind != K::hello) {
            return "protocol error: no version check";
        }
        greet(s, m);
        return std::nullopt;
    case Session::Phase::greeted:
        switch (m.kind) {
        case K::serverListRequest:
            connections_.send(s.id, listSource_ ? listSource_() : serverList_);
            break;
        case K::loginRequest:
            if (refuseAccounts_) {
                connections_.send(s.id, messages::loginReply(false));
            } else {
                login(s, m);
            }
            break;
        case K::accountRequest:
            if (refuseAccounts_) {
                connections_.send(s.id, messages::accountReply(false));
            } else {
                createAccount(s, m);
            }
            break;
        default: break; // nothing else makes sense before login; harmless, so ignored
        }
        return std::nullopt;
    case Session::Phase::loggedIn:
        if (rooms_.inGame(s.id)) {
            return dispatchInGame(rooms_, s.id, m);
        }
        // A game link changes when its player starts or quits the game: a flood of changes
        // is no player's doing, and it costs every player in the room.
        if ((m.kind == K::gameConnected || m.kind == K::gameClosed) && !rooms_.inGame(s.id) &&
            !s.readinessChanges.take(TokenBucket::Clock::now())) {
            return "too many game link changes";
        }
        break;
    case Session::Phase::ended: return std::string();
    }
    if (draining_ && m.kind == K::createGameRequest) {
        connections_.send(s.id, messages::failReply());
        return std::nullopt;
    }
    if (draining_ && m.kind == K::startGameRequest) {
        log_(LogPriority::warning, "start refused for " + s.name + ": the server is stopping");
        return std::nullopt;
    }
    handToRooms(rooms_, s.id, m);
    return std::nullopt;
}

void ClientProtocol::returnedFromGame(Session& s) {
    if (s.phase != Session::Phase::loggedIn) {
        return;
    }
    current_ = s.id;
    rooms_.leaveGame(s.id);
    current_ = 0;
}

void ClientProtocol::greet(Session& s, const ClientMessage& m) {
    if (m.bytes == messages::currentVersionHello()) {
        s.phase = Session::Phase::greeted;
        connections_.send(s.id, messages::okReply());
        return;
    }
    note(s.id, LogPriority::warning,
         "connection " + std::to_string(s.id) + " from " + s.address + ": refused another version");
    connections_.send(s.id, messages::versionRefusal());
    connections_.closeAfterWrites(s.id);
}

void ClientProtocol::login(Session& s, const ClientMessage& m) {
    if (s.credentialsPending) {
        return;
    }
    s.credentialsPending = true;
    // An attempt is looked at no sooner than the throttle allows, counting those under way.
    const auto now = LoginBackoff::Clock::now();
    const auto at = throttle_.admit(m.name, s.address, now);
    if (at > now) {
        ++counts_.loginsHeldBack;
    }
    // One copy of the password, shared by the steps below and overwritten once checked.
    auto password = std::make_shared<Secret>(m.password);
    connections_.wakeAt(s.id, at, [this, id = s.id, name = m.name, address = s.address, password] {
        checkLogin(id, name, address, password);
    });
}

void ClientProtocol::checkLogin(SessionId id, const std::string& name, const std::string& address,
                                const std::shared_ptr<Secret>& password) {
    if (connections_.session(id) == nullptr) {
        throttle_.abandoned(name, address);
        return;
    }
    auto outcome = std::make_shared<LoginOutcome>();
    // The store may be slow to answer (a locked file, a database far away): it is asked on the
    // worker, with the hash, never on the loop.
    workers_.run(
        [this, outcome, name, password] {
            std::optional<std::string> stored;
            try {
                stored =
                    messages::validCredential(name) ? accounts_.passwordHash(name) : std::nullopt;
            } catch (const StoreError& e) {
                outcome->storeError = e.what();
            }
            // An unknown name costs as much as a wrong password, so that names cannot be
            // probed by the time a refusal takes.
            outcome->ok = stored ? hasher_.verify(*stored, password->text())
                                 : (hasher_.verify(unknownNameHash_, password->text()), false);
            // A wrong password on a hash of an older, cheaper cost would be refused sooner
            // than an unknown name: it pays for one check at the current cost too.
            if (stored && !outcome->ok && hasher_.needsRehash(*stored)) {
                (void)hasher_.verify(unknownNameHash_, password->text());
            }
            // A hash of an older cost is made anew while the password is at hand, so that old
            // accounts stop being told apart by the time a check takes.
            std::string rehashed;
            if (outcome->ok && hasher_.needsRehash(*stored)) {
                try {
                    rehashed = hasher_.hash(password->text());
                } catch (const std::exception&) {
                }
            }
            password->wipe();
            if (!rehashed.empty()) {
                try {
                    accounts_.replacePasswordHash(name, rehashed);
                    outcome->rehashed = true;
                } catch (const StoreError& e) {
                    outcome->storeError = e.what();
                }
            }
        },
        [this, outcome, id, name, address] {
            // A store error with the password checked came from the new hash: the login stands.
            if (outcome->storeError.empty() || outcome->ok) {
                if (!outcome->storeError.empty()) {
                    note(id, LogPriority::error, "accounts: " + outcome->storeError);
                }
                if (outcome->rehashed) {
                    note(id, "password hash of " + name + " made anew");
                }
                loginChecked(id, name, address, outcome->ok);
                return;
            }
            // No verdict on the password: the throttle counts no failure, so that players
            // whose logins met a store away are not held back once it is back.
            note(id, LogPriority::error, "accounts: " + outcome->storeError);
            throttle_.abandoned(name, address);
            if (Session* s = connections_.session(id)) {
                s->credentialsPending = false;
                note(id, LogPriority::error,
                     "login for " + logWord(name) + " from " + s->address +
                         " not checked: the account store did not answer");
                connections_.send(id, messages::loginReply(false));
            }
        });
}

void ClientProtocol::loginChecked(SessionId id, const std::string& name, const std::string& address,
                                  bool ok) {
    // The attempt counts whether or not its connection is still there.
    if (ok) {
        throttle_.succeeded(name, address, LoginBackoff::Clock::now());
    } else {
        throttle_.failed(name, address, LoginBackoff::Clock::now());
        metrics_.failedLogins.inc();
    }
    Session* s = connections_.session(id);
    if (s == nullptr) {
        return;
    }
    if (!ok) {
        s->credentialsPending = false;
        note(id, LogPriority::warning, "failed login for " + logWord(name) + " from " + s->address);
        connections_.send(id, messages::loginReply(false));
        return;
    }
    if (draining_ || (bans_ != nullptr && (bans_->bannedName(name, unixNow()) ||
                                           bans_->bannedAddress(s->address, unixNow())))) {
        s->credentialsPending = false;
        (draining_ ? metrics_.loginsRefusedDraining : metrics_.loginsRefusedBanned).inc();
        log_(LogPriority::warning, "refused login for " + name + ": " +
                                       (draining_ ? "the server is stopping" : "banned"));
        connections_.send(id, messages::loginReply(false));
        return;
    }
    const auto holder = loggedIn_.find(foldedName(name));
    if (holder == loggedIn_.end()) {
        claim(id, name);
        return;
    }
    // The name's session here may be a connection whose network has gone, which keepalive
    // would find only much later: one that does not answer a probe gives way.
    const SessionId old = holder->second;
    connections_.probe(old, [this, id, name, old](bool alive) {
        Session* s = connections_.session(id);
        if (s == nullptr) {
            return;
        }
        const auto now = loggedIn_.find(foldedName(name));
        if (now != loggedIn_.end() && now->second == old && !alive) {
            note(id, name + ": the earlier connection did not answer; the new login replaces it");
            connections_.drop(old, "no answer while its account logged in again");
        }
        if (loggedIn_.count(foldedName(name)) == 0) {
            claim(id, name);
            return;
        }
        s->credentialsPending = false;
        metrics_.loginsRefusedInUse.inc();
        note(id, LogPriority::warning, "refused login for " + name + ": already logged in");
        connections_.send(id, messages::loginReply(false));
    });
}

void ClientProtocol::claim(SessionId id, const std::string& name) {
    if (!accounts_.shared()) {
        loggedIn(id, name);
        return;
    }
    // Held here meanwhile, so that a second login on this server sees the name taken.
    loggedIn_[foldedName(name)] = id;
    auto outcome = std::make_shared<LeaseOutcome>();
    workers_.run(
        [this, outcome, id, name] {
            try {
                outcome->taken = accounts_.takeLease(name, id);
            } catch (const StoreError& e) {
                outcome->storeError = e.what();
            }
        },
        [this, outcome, id, name] {
            const auto held = loggedIn_.find(foldedName(name));
            if (held != loggedIn_.end() && held->second == id) {
                loggedIn_.erase(held);
            }
            if (!outcome->storeError.empty()) {
                note(id, LogPriority::error, "accounts: " + outcome->storeError);
            }
            Session* s = connections_.session(id);
            if (s == nullptr) {
                if (outcome->taken) {
                    dropLease(name, id);
                }
                return;
            }
            if (outcome->taken) {
                loggedIn(id, name);
                return;
            }
            s->credentialsPending = false;
            if (outcome->storeError.empty()) {
                metrics_.loginsRefusedInUse.inc();
                note(id, LogPriority::warning,
                     "refused login for " + name + ": logged in on another server");
            }
            connections_.send(id, messages::loginReply(false));
        });
}

void ClientProtocol::loggedIn(SessionId id, const std::string& name) {
    Session* s = connections_.session(id);
    s->credentialsPending = false;
    s->phase = Session::Phase::loggedIn;
    s->name = name;
    s->lobbyChanges = TokenBucket(changesPerS_);
    s->readinessChanges = TokenBucket(changesPerS_);
    loggedIn_[foldedName(name)] = id;
    rooms_.loggedIn(id, name);
    metrics_.logins.inc();
    note(id, name + " logged in from " + s->address);
    connections_.send(id, messages::loginReply(true));
}

void ClientProtocol::dropLease(const std::string& name, SessionId holder) {
    if (!accounts_.shared()) {
        return;
    }
    auto error = std::make_shared<std::string>();
    workers_.run(
        [this, error, name, holder] {
            try {
                accounts_.dropLease(name, holder);
            } catch (const StoreError& e) {
                *error = e.what();
            }
        },
        [this, error, name, holder] {
            if (!error->empty()) {
                log_(LogPriority::error, "accounts: " + *error);
                keepUnreleased({{name, holder}});
            }
        });
}

void ClientProtocol::keepUnreleased(std::vector<std::pair<std::string, SessionId>> leases) {
    unreleased_.insert(unreleased_.end(), std::make_move_iterator(leases.begin()),
                       std::make_move_iterator(leases.end()));
    // Unrenewed, each runs out on its own anyway: the oldest go first past the bound.
    if (unreleased_.size() > kMaxUnreleased) {
        unreleased_.erase(unreleased_.begin(),
                          unreleased_.begin() +
                              static_cast<std::ptrdiff_t>(unreleased_.size() - kMaxUnreleased));
    }
}

ClientProtocol::LeaseRound ClientProtocol::leaseRound() {
    LeaseRound round;
    for (const auto& [name, id] : loggedIn_) {
        // Only those whose lease was had: a login still seeking one is not judged by a renewal.
        const Session* s = connections_.session(id);
        if (s != nullptr && s->phase == Session::Phase::loggedIn) {
            round.holders.push_back(id);
        }
    }
    round.releases = std::move(unreleased_);
    unreleased_.clear();
    return round;
}

void ClientProtocol::leasesRenewed(const LeaseRound& round,
                                   const std::optional<std::vector<std::uint64_t>>& renewed,
                                   std::vector<std::pair<std::string, SessionId>> notReleased) {
    keepUnreleased(std::move(notReleased));
    if (!renewed) {
        return;
    }
    for (const SessionId id : round.holders) {
        if (std::find(renewed->begin(), renewed->end(), id) != renewed->end()) {
            continue;
        }
        Session* s = connections_.session(id);
        if (s == nullptr || s->phase != Session::Phase::loggedIn) {
            continue;
        }
        note(id, s->name + ": logged in on another server; the newer login replaces this one");
        connections_.drop(id, "logged in on another server");
    }
}

void ClientProtocol::createAccount(Session& s, const ClientMessage& m) {
    if (s.credentialsPending) {
        return;
    }
    const auto refuse = [&](const std::string& why) {
        note(s.id, LogPriority::warning, "account " + logWord(m.name) + " not created: " + why);
        connections_.send(s.id, messages::accountReply(false));
    };
    if (m.name.empty() || !messages::validCredential(m.name) ||
        !messages::validCredential(m.password)) {
        metrics_.accountsRefusedInvalid.inc();
        refuse("not a valid name or password");
        return;
    }
    if (!creationLimit_.admit(s.address, CreationSlidingWindow::Clock::now())) {
        ++counts_.accountsRefusedByLimit;
        refuse("enough accounts from " + s.address + " this hour");
        return;
    }
    s.credentialsPending = true;
    auto outcome = std::make_shared<CreationOutcome>();
    // The look-up, the hash and the insert all on the worker: the store may be slow to answer.
    // Behind the logins, which players wait on.
    workers_.runBehind(
        [this, outcome, name = m.name, password = std::make_shared<Secret>(m.password)] {
            try {
                if (accounts_.passwordHash(name)) {
                    outcome->refusal = "the name is taken";
                    metrics_.accountsRefusedTaken.inc(); // atomic: counted from the worker
                    return;
                }
            } catch (const StoreError& e) {
                outcome->refusal = e.what();
                return;
            }
            std::string hash;
            try {
                hash = hasher_.hash(password->text());
            } catch (const std::exception&) {
            }
            password->wipe();
            if (hash.empty()) {
                return;
            }
            try {
                outcome->created = accounts_.create(name, hash);
            } catch (const StoreError& e) {
                outcome->storeError = e.what();
            }
        },
        [this, outcome, id = s.id, name = m.name, address = s.address] {
            if (!outcome->refusal.empty()) {
                note(id, LogPriority::warning,
                     "account " + logWord(name) + " not created: " + outcome->refusal);
            } else if (!outcome->storeError.empty()) {
                note(id, LogPriority::error, "accounts: " + outcome->storeError);
            }
            if (outcome->created) {
                ++counts_.accountsCreated;
                note(id, "account " + name + " created");
            } else {
                creationLimit_.undo(address);
            }
            // The account stays made when its maker has gone meanwhile.
            if (Session* s = connections_.session(id)) {
                s->credentialsPending = false;
                connections_.send(id, messages::accountReply(outcome->created));
            }
        });
}

} // namespace server
