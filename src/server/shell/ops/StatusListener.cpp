/*
 * Serves the status port on one asio loop. A socket passes admit, which applies the limits, and
 * becomes an Exchange that reads a request head, has the listener answer it, writes the response
 * and drains what the client still sends. Pending handlers keep an Exchange alive, so it ends when
 * the last of them has run. Separately, a timer adds a sample of players and games to the history
 * that the status page plots.
 */
#include "shell/ops/StatusListener.h"

#include "logic/ops/HttpRequest.h"
#include "shell/ops/ServerLog.h"

#include <algorithm>
#include <array>
#include <list>
#include <map>

namespace server {

namespace {

const std::string kText = "text/plain; charset=utf-8";
const std::string kMetricsType = "text/plain; version=0.0.4; charset=utf-8";
const std::string kHtml = "text/html; charset=utf-8";
// How much of an oversized request is read, at most, after the 413 has gone, so that the
// close does not reset the connection before the client has read the answer.
constexpr std::size_t kDrainLimit = 64 * 1024;

} // namespace

// Bookkeeping of the live exchanges: their total, their number by address, and weak pointers
// through which stop reaches them without keeping them alive.
struct StatusListener::Open {
    int count = 0;
    std::map<std::string, int> perAddress;
    std::list<std::weak_ptr<Exchange>> exchanges;
};

// One connection: reads the request head, writes the answer, closes.
class StatusListener::Exchange : public std::enable_shared_from_this<Exchange> {
public:
    // An exchange takes its place in the counts here and gives it back in the destructor, so the
    // limits follow the object's lifetime, whichever way the connection ends.
    Exchange(asio::ip::tcp::socket socket, std::string address, StatusListener& listener)
        : socket_(std::move(socket)), timer_(socket_.get_executor()), listener_(&listener),
          open_(listener.open_), address_(std::move(address)) {
        ++open_->count;
        ++open_->perAddress[address_];
    }
    ~Exchange() {
        --open_->count;
        const auto it = open_->perAddress.find(address_);
        // Addresses with nothing open are erased, or the map would grow with each new client
        // address.
        if (it != open_->perAddress.end() && --it->second <= 0) {
            open_->perAddress.erase(it);
        }
    }

    void start(std::chrono::milliseconds firstByte, std::chrono::milliseconds limit) {
        // The deadline for the head is fixed now, though the timer starts with the shorter wait.
        // With 1000 ms for the first byte and 5000 ms in all, a first byte after 400 ms leaves
        // 4600 ms for the rest.
        headDeadline_ = std::chrono::steady_clock::now() + limit;
        wait(std::min(firstByte, limit));
        read();
    }

    // The listener stops: no handler touches it from here on.
    void close() {
        // A read that finished before the close can still have its handler queued without an
        // error; the null pointer tells it to leave the listener alone.
        listener_ = nullptr;
        asio::error_code ignored;
        socket_.close(ignored);
        timer_.cancel();
    }

private:
    void wait(std::chrono::steady_clock::duration d) {
        // Setting a new expiry cancels the wait before it, whose handler then gets an error and
        // does not close the connection.
        timer_.expires_after(d);
        timer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
            if (!e) {
                self->close(); // too slow: no answer owed
            }
        });
    }

    void read() {
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](const asio::error_code& error, std::size_t n) {
                if (error || self->listener_ == nullptr) {
                    self->close();
                    return;
                }
                // True for the first bytes alone, so a client sending one byte at a time cannot
                // push its deadline back.
                if (self->received_.empty() && n > 0) {
                    // The head has begun: the rest of its time limit.
                    self->wait(self->headDeadline_ - std::chrono::steady_clock::now());
                }
                self->received_.append(self->buffer_.data(), n);
                // The head may come in pieces, so everything received so far is parsed again after
                // each read.
                const HttpRequest request = readHttpRequest(self->received_);
                if (request.state == HttpRequest::State::incomplete) {
                    self->read();
                    return;
                }
                self->write(self->listener_->answer(request));
            });
    }

    // The timer is not reset here or in drain: the time limit of the head covers the answer and
    // the draining too.
    void write(std::string response) {
        // Kept in a member because async_write uses the buffer until its handler runs.
        response_ = std::move(response);
        received_.clear();
        asio::async_write(socket_, asio::buffer(response_),
                          [self = shared_from_this()](const asio::error_code& error, std::size_t) {
                              if (error) {
                                  self->close();
                                  return;
                              }
                              asio::error_code ignored;
                              // Only the sending side is shut: the client sees the end of the
                              // answer while its remaining bytes can still be read.
                              self->socket_.shutdown(asio::socket_base::shutdown_send, ignored);
                              self->drain(0);
                          });
    }

    // Reads what the client still sends until it closes, the time is up or enough was read.
    void drain(std::size_t drained) {
        // Tested before each read, so the total can pass the limit by up to one buffer: at exactly
        // 65536 bytes another read of at most 2048 follows.
        if (drained > kDrainLimit) {
            close();
            return;
        }
        socket_.async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this(), drained](const asio::error_code& error, std::size_t n) {
                if (error) {
                    self->close();
                    return;
                }
                self->drain(drained + n);
            });
    }

    asio::ip::tcp::socket socket_;
    asio::steady_timer timer_;
    StatusListener* listener_;
    std::shared_ptr<Open> open_;
    std::string address_;
    std::chrono::steady_clock::time_point headDeadline_{};
    std::array<char, 2048> buffer_{};
    std::string received_;
    std::string response_;
};

StatusListener::StatusListener(asio::io_context& loop, std::string address, std::uint16_t port,
                               Sources sources, Limits limits)
    : address_(std::move(address)), port_(port), sources_(std::move(sources)), limits_(limits),
      listener_(loop), sampleTimer_(loop), open_(std::make_shared<Open>()) {}

StatusListener::~StatusListener() {
    stop();
}

void StatusListener::start() {
    const asio::ip::tcp::endpoint at(asio::ip::make_address(address_), port_);
    listener_.bind(at);
    listener_.listen();
    // Logged after binding, with the port really in use: a configured port of 0 lets the system
    // choose one.
    logLine("metrics and status on http://" + address_ + ":" + std::to_string(port()) + "/");
    listener_.start([this](asio::ip::tcp::socket socket) { admit(std::move(socket)); });
    sample();
}

// Also run by the destructor, so a second call must do nothing.
void StatusListener::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    listener_.close();
    sampleTimer_.cancel();
    for (auto& weak : open_->exchanges) {
        if (const auto e = weak.lock()) {
            e->close();
        }
    }
    open_->exchanges.clear();
}

std::uint16_t StatusListener::port() const {
    return listener_.endpoint().port();
}

void StatusListener::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? "?" : remote.address().to_string();
    const auto held = open_->perAddress.find(address);
    // Refused without an answer: a client already gone, or one past either limit. With 8 per
    // address, the ninth connection open at once is closed.
    if (ec || open_->count >= limits_.openExchanges ||
        (held != open_->perAddress.end() && held->second >= limits_.openPerAddress)) {
        socket.close(ec);
        return;
    }
    auto e = std::make_shared<Exchange>(std::move(socket), address, *this);
    // Finished exchanges leave the list at the next admission; nothing else removes them before
    // stop.
    open_->exchanges.remove_if([](const auto& w) { return w.expired(); });
    open_->exchanges.push_back(e);
    // Needs the shared_ptr made above, as start calls shared_from_this; after this the pending
    // handlers are the owners.
    e->start(limits_.firstByteTime, limits_.requestTime);
}

void StatusListener::sample() {
    // Cancelling the timer cannot recall a handler that is already queued, hence this test.
    if (stopped_) {
        return;
    }
    try {
        const StatusView v = sources_.view();
        history_.add({StatusHistory::Clock::now(), v.online.size(), v.running.size()});
    } catch (const std::exception& e) {
        logLine(LogPriority::error, std::string("status: ") + e.what());
    }
    // Outside the try, so that a failing view costs one sample and not all later ones.
    scheduleSample();
}

void StatusListener::scheduleSample() {
    sampleTimer_.expires_after(limits_.sampleEvery);
    sampleTimer_.async_wait([this](const asio::error_code& e) {
        if (!e) {
            sample();
        }
    });
}

std::string StatusListener::answer(const HttpRequest& request) {
    switch (request.state) {
    case HttpRequest::State::bad: return httpResponse(400, kText, "bad request\n");
    case HttpRequest::State::tooLarge: return httpResponse(413, kText, "request too large\n");
    case HttpRequest::State::incomplete:
    case HttpRequest::State::complete: break;
    }
    const bool head = request.method == "HEAD";
    if (request.method != "GET" && !head) {
        return httpResponse(405, kText, "only GET and HEAD\n");
    }
    // An exception from a source would otherwise leave through the asio handler and out of the
    // loop's run.
    try {
        if (request.path == "/metrics") {
            return httpResponse(200, kMetricsType, sources_.metrics(), head);
        }
        if (request.path == "/healthz") {
            return sources_.draining() ? httpResponse(503, kText, "draining\n", head)
                                       : httpResponse(200, kText, "ok\n", head);
        }
        if (request.path == "/") {
            // The present is added to a copy of the history, so page views do not put extra points
            // among the timed samples.
            const StatusView v = sources_.view();
            // The plot ends with the present, whenever the last sample was taken.
            StatusHistory history = history_;
            const auto now = StatusHistory::Clock::now();
            history.add({now, v.online.size(), v.running.size()});
            return httpResponse(200, kHtml, statusPage(v, history, now), head);
        }
    } catch (const std::exception& e) {
        logLine(LogPriority::error, std::string("status: ") + e.what());
        return httpResponse(500, kText, "internal error\n", head);
    }
    return httpResponse(404, kText, "not found\n", head);
}

} // namespace server
