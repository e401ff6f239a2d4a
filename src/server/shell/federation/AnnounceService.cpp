/*
 * Runs the master's side of announcing: game servers connect and name themselves, and the master
 * checks that they can be reached before it lists them. A connection becomes a Visit, which goes
 * from admit through read and answer to reply. An accepted announcement enters the registry and
 * may queue a Check, which looks up the host, connects as a client would and reports through
 * checkDone. The work is done in handlers on one event loop, which test stopped_ before they go
 * on. Two counters bound it: openPerAddress_ for visits and running_ for checks, and each must be
 * given back exactly once.
 */
#include "shell/federation/AnnounceService.h"

#include "MessageCatalogue.h"
#include "logic/ops/LogText.h"
#include "shell/federation/AnnounceSecret.h"
#include "shell/federation/ServerList.h"
#include "shell/ops/ServerLog.h"

#include <algorithm>
#include <array>

namespace server {

namespace {

// A game server says its line at once: one that dawdles only holds a descriptor.
constexpr auto kVisitLimit = std::chrono::seconds(5);
// Connecting and the version check's reply, together.
constexpr auto kCheckLimit = std::chrono::seconds(3);
// Quiet for this long after "ok", a server has said all it will say to the version check.
constexpr auto kReplySettles = std::chrono::milliseconds(150);
// Visits one address may hold open, visits open in all, and checks running side by side. Visits
// beyond their bounds are closed without a reply; checks beyond theirs wait in a queue.
constexpr int kOpenPerAddress = 4;
constexpr std::size_t kOpenVisits = 256;
constexpr int kChecksAtOnce = 32;
// Look-up threads, counting those still waiting on a name server after their check gave up,
// and the share of them one announcing address may hold.
constexpr std::size_t kLookupThreads = 64;
constexpr std::size_t kLookupsPerSource = 4;

// The lists hold weak pointers, so they never keep a visit or check alive; its pending handlers
// do. Entries whose object is gone stay until a prune, so a size is only meaningful right after
// one.
template <typename T> void prune(std::vector<std::weak_ptr<T>>& list) {
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }),
               list.end());
}

bool isOpen(const ServerOptions& o) {
    return o.announceSecret.empty() && o.openAnnouncing;
}

// The limits per source and per network are set only for an open master. The lower bound of 1
// comes before the cast: -1 would otherwise turn into a huge std::size_t and lift the limit.
ServerRegistry::Limits registryLimits(const ServerOptions& o) {
    ServerRegistry::Limits limits{std::chrono::seconds(o.expireAfterS),
                                  std::chrono::seconds(o.announceEveryS)};
    if (isOpen(o)) {
        limits.maxPerSource = static_cast<std::size_t>(std::max(1, o.openServersPerAddress));
        limits.maxPerNetwork = static_cast<std::size_t>(std::max(1, o.openServersPer24));
    }
    return limits;
}

} // namespace

// One connection of a game server, owned by the handlers waiting on it. The texts live here
// because asio buffers only point at them: nonce is needed again when the answer comes, and out
// must stay unchanged until its write has ended.
struct AnnounceService::Visit {
    Visit(asio::ip::tcp::socket s, std::string address)
        : socket(std::move(s)), timer(socket.get_executor()), address(std::move(address)) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string address;
    std::string nonce;
    std::string out;
    std::string in;
    void close() {
        asio::error_code ignored;
        // The timer's handler holds the visit too, so without the cancel a finished visit would
        // stay in memory until its limit ran out.
        timer.cancel();
        socket.close(ignored);
    }
};

// One attempt to reach an announced server, kept alive by its handlers. timer bounds the whole
// attempt, settle only the quiet after a good reply. Several handlers may try to end a check; done
// lets the first one decide.
struct AnnounceService::Check {
    Check(asio::io_context& loop, Announcement a, std::string source)
        : socket(loop), timer(loop), announcement(std::move(a)), source(std::move(source)) {}
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    Announcement announcement;
    std::string source; // the announcing address
    std::string hello = messages::currentVersionHello();
    std::array<char, 64> chunk{};
    std::string reply;
    // Built from the socket's executor, so it must stay declared after socket.
    asio::steady_timer settle{socket.get_executor()};
    bool done = false;
    void close() {
        asio::error_code ignored;
        timer.cancel();
        settle.cancel();
        socket.close(ignored);
    }
};

// The registry's limits and the announcement rate are worked out from the options once, here.
AnnounceService::AnnounceService(asio::io_context& loop, const ServerOptions& options)
    : loop_(loop), options_(options), listener_(loop), sweepTimer_(loop),
      registry_(registryLimits(options)), lookups_(loop, kLookupThreads, kLookupsPerSource),
      limit_(options.announcementsPerMinute) {}

AnnounceService::~AnnounceService() {
    stop();
}

void AnnounceService::start(std::uint16_t clientPort) {
    // Set before the first visit can arrive: answer compares announced ports with it, and isSelf
    // uses it to recognise the master.
    clientPort_ = clientPort;
    const asio::ip::tcp::endpoint at(asio::ip::make_address(options_.announceAddress),
                                     options_.announcePort);
    listener_.bind(at);
    listener_.listen();
    // Logged after the bind, since port() asks the listener for the endpoint it really has.
    logLine("game servers announce on " + options_.announceAddress + ":" + std::to_string(port()) +
            (!options_.announceSecret.empty() ? " (with the shared secret)"
             : isOpen(options_)               ? " (open: each server for its own address)"
                                              : " (refused: no shared secret)"));
    listener_.start([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); },
                    [](const asio::error_code& error) {
                        logLine(LogPriority::error, "announce port: " + error.message());
                    });
    sweep();
}

void AnnounceService::stop() {
    if (stopped_) {
        return;
    }
    // Set before anything is closed: closing ends the pending operations with an error, and their
    // handlers must find the flag and return instead of replying or starting another check. It
    // also makes a second stop, such as the destructor's, do nothing.
    stopped_ = true;
    listener_.close();
    sweepTimer_.cancel();
    for (const auto& w : visits_) {
        if (const auto v = w.lock()) {
            v->close();
        }
    }
    for (const auto& w : checks_) {
        if (const auto c = w.lock()) {
            c->close();
        }
    }
    visits_.clear();
    checks_.clear();
    waitingChecks_.clear();
}

std::uint16_t AnnounceService::port() const {
    return listener_.endpoint().port();
}

// Fixed entries come first and announced ones fill the room left. The size test guards the
// subtraction, which is unsigned and would wrap to a huge number with more than kMostListed fixed
// entries.
std::string AnnounceService::listMessage() {
    // From the options each time: a reload may change the fixed entries.
    std::vector<std::string> entries = fixedServerEntries(options_);
    if (entries.size() < kMostListed) {
        const auto announced =
            registry_.listEntries(kMostListed - entries.size(), ServerRegistry::Clock::now());
        entries.insert(entries.end(), announced.begin(), announced.end());
    }
    // No message can be empty: a lone "," is a list of nothing to the client.
    return entries.empty() ? std::string(1, messages::fieldSeparator)
                           : messages::serverList(entries, messages::kMaxServerMessage);
}

void AnnounceService::sweep() {
    for (const Announcement& a : registry_.expire(ServerRegistry::Clock::now())) {
        logLine("game server " + logText(a.name) + " at " + a.host + ":" + std::to_string(a.port) +
                " unheard for " + std::to_string(options_.expireAfterS) + " s: dropped");
    }
    // Each sweep arms the next one a second later, so a silent server is dropped up to about a
    // second after its time. The cancel in stop gives the handler an error, which ends the chain.
    sweepTimer_.expires_after(std::chrono::seconds(1));
    sweepTimer_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopped_) {
            sweep();
        }
    });
}

// Takes a new connection in: bounds first, then the count and the time limit, then the rate limit,
// and last the greeting with its nonce. Peers whose address cannot be read share the name "?" and
// therefore one count.
void AnnounceService::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    // A mapped IPv4 address as the IPv4 one, so that an open master can match it to a host.
    const auto from = !ec && remote.address().is_v6() && remote.address().to_v6().is_v4_mapped()
                          ? asio::ip::address(asio::ip::make_address_v4(asio::ip::v4_mapped,
                                                                        remote.address().to_v6()))
                          : remote.address();
    const std::string address = ec ? "?" : from.to_string();
    prune(visits_);
    // With four visits open from an address, its fifth is closed here. It was not counted yet, so
    // nothing has to be given back.
    if (visits_.size() >= kOpenVisits || openPerAddress_[address] >= kOpenPerAddress) {
        socket.close(ec);
        return;
    }
    auto v = std::make_shared<Visit>(std::move(socket), address);
    // From here the visit must reach left exactly once, whether through reply or through a failed
    // greeting or read.
    ++openPerAddress_[address];
    visits_.push_back(v);
    v->timer.expires_after(kVisitLimit);
    // The time limit only closes the socket. The read or write then pending ends with an error,
    // and its handler gives the count back; calling left here as well would count the visit out
    // twice.
    v->timer.async_wait([v](const asio::error_code& e) {
        if (!e) {
            asio::error_code ignored;
            v->socket.close(ignored);
        }
    });
    // Tested after the count was raised, because reply lowers it again.
    if (!limit_.take(address, ServerRegistry::Clock::now())) {
        reply(v, "refused: too many announcements from " + address);
        return;
    }
    // A nonce for this visit alone: the code in the answer is computed over it, so a line recorded
    // from an earlier visit does not match.
    v->nonce = announceNonce();
    v->out = announceGreeting(v->nonce);
    asio::async_write(v->socket, asio::buffer(v->out),
                      [this, v](const asio::error_code& e, std::size_t) {
                          if (stopped_) {
                              return;
                          }
                          if (e) {
                              left(*v);
                              v->close();
                              return;
                          }
                          read(v);
                      });
}

void AnnounceService::read(const std::shared_ptr<Visit>& v) {
    // The buffer may hold one line of kMaxAnnounceLine bytes and its newline. Once it is full
    // without a newline the read ends with not_found, which gets a reply, while other errors mean
    // that the connection is gone or timed out.
    asio::async_read_until(v->socket, asio::dynamic_buffer(v->in, kMaxAnnounceLine + 1), '\n',
                           [this, v](const asio::error_code& e, std::size_t n) {
                               if (stopped_) {
                                   return;
                               }
                               if (e) {
                                   if (e == asio::error::not_found) {
                                       reply(v, "refused: not an announcement");
                                       return;
                                   }
                                   left(*v);
                                   v->close();
                                   return;
                               }
                               // n counts up to and including the newline, and v->in may hold more
                               // after it. For "abc\r\n" n is 5, substr leaves "abc\r", and the
                               // step below drops the carriage return.
                               std::string line = v->in.substr(0, n - 1);
                               if (!line.empty() && line.back() == '\r') {
                                   line.pop_back();
                               }
                               answer(v, line);
                           });
}

// Judges one announcement. The proof of the secret comes before the tests of host and port and
// before the registry, so an unproven line changes nothing there. Each branch ends in one reply,
// which also ends the visit.
void AnnounceService::answer(const std::shared_ptr<Visit>& v, const std::string& line) {
    const auto read = readAnnouncementLine(line);
    if (!read) {
        logLine(LogPriority::warning,
                "announcement from " + v->address + " refused: not an announcement");
        reply(v, "refused: not an announcement");
        return;
    }
    const Announcement& a = read->announcement;
    // Without a secret and without open announcing nothing is taken: a secret not yet set up
    // must not leave the list open.
    if ((!options_.announceSecret.empty() &&
         !announcementCodeMatches(options_.announceSecret, v->nonce, a, read->mac)) ||
        (options_.announceSecret.empty() && !isOpen(options_))) {
        logLine(LogPriority::warning, "announcement from " + v->address + " refused: wrong secret");
        reply(v, "refused: wrong secret");
        return;
    }
    asio::error_code notAddress;
    // Only a literal IPv4 address can be compared at once. A host name fails to parse and passes
    // here; runChecks compares the address it resolves to.
    const auto named = asio::ip::make_address_v4(a.host, notAddress);
    if (isOpen(options_) && !notAddress && named.to_string() != v->address) {
        reply(v, "refused: an open master lists a server only at the address it announces from");
        return;
    }
    const std::uint16_t clientPort = clientPort_;
    if (a.port != clientPort) {
        reply(v, "refused: players reach game servers on port " + std::to_string(clientPort));
        return;
    }
    const auto verdict = registry_.announce(a, v->address, ServerRegistry::Clock::now());
    if (!verdict.accepted) {
        logLine(LogPriority::warning,
                "announcement of " + a.host + " from " + v->address + " refused: " + verdict.why);
        reply(v, "refused: " + verdict.why);
        return;
    }
    if (verdict.checkNow) {
        // The check runs on its own and the "ok" below does not wait for it: that reply says the
        // announcement was taken, not that the server answered.
        queueCheck(a, v->address);
    }
    if (announcementsReceived != nullptr) {
        announcementsReceived->inc();
    }
    reply(v, "ok");
}

// Sends the last line of a visit and closes it, whether or not the write succeeds. Overwriting out
// is allowed because the greeting was either fully written or never begun when this is called.
void AnnounceService::reply(const std::shared_ptr<Visit>& v, const std::string& text) {
    v->out = text + "\n";
    asio::async_write(v->socket, asio::buffer(v->out),
                      [this, v](const asio::error_code&, std::size_t) {
                          if (stopped_) {
                              return;
                          }
                          left(*v);
                          asio::error_code ignored;
                          v->socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                          v->close();
                      });
}

// Gives back one place of the visit's address and drops the entry with the last one. A second call
// for the same visit would free a place that another visit still holds.
void AnnounceService::left(const Visit& v) {
    const auto it = openPerAddress_.find(v.address);
    if (it != openPerAddress_.end() && --it->second <= 0) {
        openPerAddress_.erase(it);
    }
}

// An announcer on another machine cannot send the master to its own loopback, nor to an
// unspecified, multicast or broadcast address. One on loopback may name any, so master and game
// server can share a machine. A source that is no address, such as "?", does not count as local.
bool AnnounceService::mayCheck(const asio::ip::address& target, const std::string& source) {
    asio::error_code e;
    const auto from = asio::ip::make_address(source, e);
    const bool local = !e && from.is_loopback();
    return local || !(target.is_loopback() || target.is_unspecified() || target.is_multicast() ||
                      (target.is_v4() && target.to_v4() == asio::ip::address_v4::broadcast()));
}

// The master itself answers the version check, but is no game server: a connection to its own
// client port, at its listen address or, listening on every address, at one of this machine's.
bool AnnounceService::isSelf(const asio::ip::tcp::socket& s) const {
    asio::error_code e;
    const auto remote = s.remote_endpoint(e);
    const auto local = s.local_endpoint(e);
    if (e || remote.port() != clientPort_) {
        return false;
    }
    const auto listening = asio::ip::make_address(options_.address, e);
    if (e || listening.is_unspecified()) {
        // A connection a machine makes to one of its own addresses has the same address at both
        // ends, which tells it from one to another machine using the same port.
        return remote.address() == local.address();
    }
    return remote.address() == listening;
}

// The check starts within this call when a place is free, otherwise it waits its turn, first come
// first served.
void AnnounceService::queueCheck(const Announcement& a, const std::string& source) {
    waitingChecks_.push_back({a, source});
    runChecks();
}

// Starts waiting checks until 32 run or none wait. Each one goes through look-up, connection,
// greeting and reply, and wherever it ends, checkDone frees its place and calls this again.
void AnnounceService::runChecks() {
    while (running_ < kChecksAtOnce && !waitingChecks_.empty() && !stopped_) {
        // Moved out before pop_front, which destroys the element in the queue.
        Waiting next = std::move(waitingChecks_.front());
        auto c = std::make_shared<Check>(loop_, std::move(next.announcement), next.source);
        waitingChecks_.pop_front();
        ++running_;
        prune(checks_);
        checks_.push_back(c);
        c->timer.expires_after(kCheckLimit);
        // One limit covers look-up, connection and reply. checkDone marks the check done before
        // the close, so the handlers that the close ends with an error return without reporting a
        // second result.
        c->timer.async_wait([this, c](const asio::error_code& e) {
            if (!e && !stopped_) {
                checkDone(*c, false);
                c->close();
            }
        });
        const auto failed = [this, c] {
            checkDone(*c, false);
            c->close();
        };
        // IPv4 only, as the client looks hosts up: an address it would never reach proves
        // nothing.
        // Each look-up on its own, so that a name whose server never answers holds only its
        // own check.
        lookups_.lookUp(
            c->announcement.host, c->source, kCheckLimit,
            [this, c, failed](std::optional<asio::ip::address_v4> found) {
                // The look-up may come back after the time limit has already settled this check.
                if (stopped_ || c->done) {
                    return;
                }
                if (!found) {
                    failed();
                    return;
                }
                // One connection, to the first address the host gives.
                const asio::ip::tcp::endpoint first(*found, c->announcement.port);
                // Open announcing checks only the announcer's own address: nobody gets the
                // master to connect to a third one.
                if (!mayCheck(first.address(), c->source) ||
                    (isOpen(options_) && first.address().to_string() != c->source)) {
                    failed();
                    return;
                }
                c->socket.async_connect(first, [this, c, failed](const asio::error_code& e) {
                    if (stopped_ || c->done) {
                        return;
                    }
                    // isSelf needs both ends of the connection, so it can be asked only once
                    // connected.
                    if (e || isSelf(c->socket)) {
                        failed();
                        return;
                    }
                    asio::async_write(c->socket, asio::buffer(c->hello),
                                      [this, c, failed](const asio::error_code& e, std::size_t) {
                                          if (stopped_ || c->done) {
                                              return;
                                          }
                                          if (e) {
                                              failed();
                                              return;
                                          }
                                          readReply(c);
                                      });
                });
            });
    }
}

// The client takes what one read brings as the reply and accepts exactly "ok": so does the
// check. A reply that is "ok" so far is taken once the server says nothing more for a moment
// (or closes), and any further byte makes it another reply.
void AnnounceService::readReply(const std::shared_ptr<Check>& c) {
    c->socket.async_read_some(
        asio::buffer(c->chunk), [this, c](const asio::error_code& e, std::size_t n) {
            if (stopped_ || c->done) {
                return;
            }
            const std::string ok = messages::okReply();
            if (e) {
                // An error here includes the server closing: it counts as an answer if exactly
                // "ok" came before, and as a failure if nothing or only a part did.
                checkDone(*c, c->reply == ok);
                c->close();
                return;
            }
            const bool wasOk = c->reply == ok;
            c->reply.append(c->chunk.data(), n);
            // The reply must stay a beginning of "ok". "o" passes and the read goes on, a
            // following "k" completes it, and "okx" fails on its length.
            if (c->reply.size() > ok.size() || ok.compare(0, c->reply.size(), c->reply) != 0) {
                checkDone(*c, false);
                c->close();
                return;
            }
            // The quiet time starts once, when the reply becomes complete. Reading continues below
            // meanwhile, so a further byte within those 150 ms fails the check before settle can
            // pass it.
            if (c->reply == ok && !wasOk) {
                c->settle.expires_after(kReplySettles);
                c->settle.async_wait([this, c](const asio::error_code& e) {
                    if (!e && !stopped_ && !c->done) {
                        checkDone(*c, true);
                        c->close();
                    }
                });
            }
            readReply(c);
        });
}

// Reports a check's result once. Without the guard, a timeout and a failed read could both lower
// running_, and more than kChecksAtOnce checks would then run.
void AnnounceService::checkDone(Check& c, bool answered) {
    if (c.done) {
        return;
    }
    c.done = true;
    --running_;
    const Announcement& a = c.announcement;
    // The registry is told by host and port, under which it took the announcement, not by the
    // address that was looked up.
    registry_.checked(a.host, a.port, answered, ServerRegistry::Clock::now());
    logLine("game server " + logText(a.name) + " at " + a.host + ":" + std::to_string(a.port) +
            (answered ? " answered its check: listed" : " did not answer its check: not listed"));
    // Later in the loop, so that a check never starts from inside another's handler.
    asio::post(loop_, [this] {
        if (!stopped_) {
            runChecks();
        }
    });
}

} // namespace server
