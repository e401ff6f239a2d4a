/*
 * Announces this server to its masters. A quarter-second tick picks the masters that are due and
 * opens one exchange with each. An exchange resolves the host, connects, reads a nonce, sends the
 * announcement line with a code made from that nonce, and reads a one-line reply. Success and
 * failure both leave through one closure, which frees the master for a later tick. It all runs as
 * callbacks on the event loop, and the steps of an exchange check stopped_ and its done flag
 * before going on. start sets the port before the first tick, since every announcement carries it.
 */
#include "shell/federation/Announcer.h"

#include "logic/ops/LogText.h"
#include "shell/federation/AnnounceSecret.h"
#include "shell/ops/ServerLog.h"

#include <algorithm>

namespace server {

namespace {

// Connecting, the greeting and the reply, together.
constexpr auto kExchangeLimit = std::chrono::seconds(5);
constexpr auto kLeastGap = std::chrono::seconds(1);
// Bounds the greeting and the reply, newline included: 256 bytes without a newline end the read
// with an error instead of growing the buffer.
constexpr std::size_t kMaxReply = 256;

} // namespace

// The state of one connection to a master. Pending handlers own it while exchanges_ holds only
// weak pointers, so it is freed once its last handler is gone. The buffers live here because the
// asynchronous reads and writes use them after the call that started them has returned.
struct Announcer::Exchange {
    explicit Exchange(asio::io_context& loop) : resolver(loop), socket(loop), timer(loop) {}
    asio::ip::tcp::resolver resolver;
    asio::ip::tcp::socket socket;
    asio::steady_timer timer;
    std::string in;
    std::string out;
    bool done = false;
    // Cancelling makes the pending handlers run with an error. They then return early, since done
    // or stopped_ is set before this is called.
    void close() {
        asio::error_code ignored;
        resolver.cancel();
        timer.cancel();
        socket.close(ignored);
    }
};

Announcer::Announcer(asio::io_context& loop, const ServerOptions& options,
                     std::function<int()> players)
    : loop_(loop), options_(options), players_(std::move(players)), ticker_(loop) {
    for (const std::string& to : options.announceTo) {
        // "master.test:4000" splits into "master.test" and "4000". Without a colon, rfind gives
        // npos, substr keeps the whole text as the host, and the default port is used.
        const std::size_t colon = to.rfind(':');
        Master m;
        m.host = to.substr(0, colon);
        m.port = colon == std::string::npos ? std::to_string(kDefaultAnnouncePort)
                                            : to.substr(colon + 1);
        masters_.push_back(std::move(m));
    }
}

Announcer::~Announcer() {
    stop();
}

void Announcer::start(std::uint16_t port) {
    port_ = port;
    for (const Master& m : masters_) {
        logLine("announcing to the master " + m.host + ":" + m.port + " as " +
                logText(options_.name) + " at " + options_.publicHost + ":" +
                std::to_string(port_));
    }
    tick();
}

void Announcer::stop() {
    if (stopped_) {
        return;
    }
    // Set before anything is cancelled, so that a tick or timer handler already queued as
    // successful does nothing.
    stopped_ = true;
    ticker_.cancel();
    for (const auto& w : exchanges_) {
        if (const auto e = w.lock()) {
            e->close();
        }
    }
    exchanges_.clear();
}

void Announcer::tick() {
    const auto now = Clock::now();
    const int players = players_();
    const auto every = std::chrono::seconds(options_.announceEveryS);
    for (Master& m : masters_) {
        // One exchange per master at a time. A change of players meanwhile is not lost:
        // sentPlayers still differs when a later tick looks.
        if (m.busy) {
            continue;
        }
        // With an interval of 60 seconds and 5 players sent 10 seconds ago, a count of 6 is due
        // now; had the last announcement gone out half a second ago, it would wait for a later
        // tick. A master never announced to is due at once.
        const bool due = !m.sent || now - *m.sent >= every ||
                         (players != m.sentPlayers && now - *m.sent >= kLeastGap);
        if (due) {
            announce(m, players);
        }
    }
    // Every second at most: that is also how soon a change may follow the last announcement.
    ticker_.expires_after(std::chrono::milliseconds(250));
    ticker_.async_wait([this](const asio::error_code& e) {
        if (!e && !stopped_) {
            tick();
        }
    });
}

// The handlers keep the reference to m until the exchange ends, so masters_ must not grow or
// shrink after the constructor has filled it.
void Announcer::announce(Master& m, int players) {
    m.busy = true;
    // Counted from the start of the attempt, whatever its outcome: a failed one is repeated after
    // the interval or on a change of players, not on the next tick.
    m.sent = Clock::now();
    m.sentPlayers = players;
    Announcement a{options_.name, options_.publicHost, port_, players, options_.maxConnections};
    auto x = std::make_shared<Exchange>(loop_);
    // Drops the entries of exchanges that are over, or the vector would grow with every
    // announcement.
    exchanges_.erase(std::remove_if(exchanges_.begin(), exchanges_.end(),
                                    [](const auto& w) { return w.expired(); }),
                     exchanges_.end());
    exchanges_.push_back(x);
    // Every way out: why it went wrong, or empty for an accepted announcement.
    const auto end = [this, &m, x](const std::string& why) {
        // Only the first outcome counts. The timer's handler holds a copy of this closure and so
        // the exchange that owns the timer; close breaks that circle by cancelling the wait.
        if (!x->done) {
            x->done = true;
            finished(m, why);
        }
        x->close();
    };
    // Started once and not renewed between steps, so a master that is slow at each of them still
    // runs out of time.
    x->timer.expires_after(kExchangeLimit);
    x->timer.async_wait([this, end](const asio::error_code& e) {
        if (!e && !stopped_) {
            end("no answer in time");
        }
    });
    x->resolver.async_resolve(
        m.host, m.port,
        [this, x, a, end](const asio::error_code& e,
                          const asio::ip::tcp::resolver::results_type& found) {
            if (stopped_ || x->done) {
                return;
            }
            if (e) {
                end(e.message());
                return;
            }
            const auto connected = [this, x, a, end](const asio::error_code& e) {
                if (stopped_ || x->done) {
                    return;
                }
                if (e) {
                    end(e.message());
                    return;
                }
                asio::async_read_until(
                    x->socket, asio::dynamic_buffer(x->in, kMaxReply), '\n',
                    [this, x, a, end](const asio::error_code& e, std::size_t n) {
                        if (stopped_ || x->done) {
                            return;
                        }
                        // n counts the newline, so n - 1 cuts it off. It means nothing after an
                        // error, which is why e is tested first.
                        const auto nonce =
                            e ? std::nullopt
                              : readAnnounceGreeting(std::string_view(x->in).substr(0, n - 1));
                        if (!nonce) {
                            // A master that refuses at once says why instead of greeting.
                            end(e ? e.message()
                                  : logText(std::string_view(x->in).substr(0, n - 1)));
                            return;
                        }
                        // Removes the greeting only: the read may have taken in bytes past the
                        // newline, and those belong to the reply.
                        x->in.erase(0, n);
                        // The code is made from the same copy of the announcement that the line is
                        // written from, so the two agree even if the players have changed since.
                        const std::string code =
                            options_.announceSecret.empty()
                                ? std::string("-")
                                : announcementCode(options_.announceSecret, *nonce, a);
                        x->out = announcementLine(a, code);
                        asio::async_write(
                            x->socket, asio::buffer(x->out),
                            [this, x, end](const asio::error_code& e, std::size_t) {
                                if (stopped_ || x->done) {
                                    return;
                                }
                                if (e) {
                                    end(e.message());
                                    return;
                                }
                                asio::async_read_until(
                                    x->socket, asio::dynamic_buffer(x->in, kMaxReply), '\n',
                                    [this, x, end](const asio::error_code& e, std::size_t n) {
                                        if (stopped_ || x->done) {
                                            return;
                                        }
                                        const std::string reply =
                                            e ? e.message() : x->in.substr(0, n - 1);
                                        // Only exactly "ok" is acceptance, turned into the empty
                                        // text that finished takes as no trouble. Anything else is
                                        // the master's reason and passes through logText on its
                                        // way to the log.
                                        end(reply == "ok" ? "" : logText(reply));
                                    });
                            });
                    });
            };
            // An open master lists a server only at the address it announces from: a server
            // on a specific address announces from it wherever that address can reach.
            const asio::ip::tcp::endpoint first = *found.begin();
            asio::error_code bad;
            const auto own = asio::ip::make_address(options_.address, bad);
            // Binding is tried only when it can work: same address family, and both ends on
            // loopback or neither. A server listening on loopback that announces to a remote
            // master takes the plain connect below, as does one whose address is unspecified or
            // does not parse.
            if (!bad && !own.is_unspecified() && own.is_v4() == first.address().is_v4() &&
                own.is_loopback() == first.address().is_loopback()) {
                x->socket.open(first.protocol(), bad);
                if (!bad) {
                    // Port 0 lets the system choose a free one; only the address matters here.
                    x->socket.bind({own, 0}, bad);
                }
                if (bad) {
                    end(bad.message());
                    return;
                }
                x->socket.async_connect(first, connected);
                return;
            }
            // Unlike the bound case, which tries the first address alone, this tries the resolved
            // addresses in turn until one connects.
            asio::async_connect(x->socket, found,
                                [connected](const asio::error_code& e,
                                            const asio::ip::tcp::endpoint&) { connected(e); });
        });
}

// Logs an outcome only when it differs from the last: ten acceptances in a row give one line. The
// first is logged too, as trouble starts with a text of its own.
void Announcer::finished(Master& m, const std::string& trouble) {
    m.busy = false;
    if (trouble != m.trouble) {
        logLine(LogPriority::warning, "announcing to the master " + m.host + ":" + m.port + ": " +
                                          (trouble.empty() ? std::string("accepted") : trouble));
        m.trouble = trouble;
    }
}

} // namespace server
