// One listening socket, TCP or Unix: bind, listen, and accept until closed. A failed accept
// (out of descriptors, most often) leaves the connection pending, so trying again at once would
// spin the loop: it waits a tenth of a second first.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace server {

template <typename Protocol> class Listener {
public:
    using Socket = typename Protocol::socket;
    using Endpoint = typename Protocol::endpoint;
    using Admit = std::function<void(Socket)>;
    using Trouble = std::function<void(const asio::error_code&)>;

    static constexpr std::chrono::milliseconds kRetry{100};

    explicit Listener(asio::io_context& loop);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Opens and binds, TCP with the address reusable. The throwing forms throw
    // std::system_error.
    void bind(const Endpoint& at);
    void bind(const Endpoint& at, asio::error_code& ec);
    void listen();
    void listen(asio::error_code& ec);
    // Accepts until close(): each connection to admit, each failure to trouble (may be empty)
    // before the wait.
    void start(Admit admit, Trouble trouble = {});
    void close();
    bool isOpen() const { return acceptor_.is_open(); }
    // Accepts that failed since the start, for the metrics.
    std::uint64_t failures() const { return failures_; }
    // The bound address; a default one when closed.
    Endpoint endpoint() const;
    asio::any_io_executor executor() { return acceptor_.get_executor(); }

private:
    void accept();

    typename Protocol::acceptor acceptor_;
    asio::steady_timer retry_;
    Admit admit_;
    Trouble trouble_;
    std::uint64_t failures_ = 0;
    // Shared with the handlers: one that completes after close() or the end of this object
    // finds it false and touches nothing.
    std::shared_ptr<bool> open_ = std::make_shared<bool>(false);
};

using TcpListener = Listener<asio::ip::tcp>;
using LocalListener = Listener<asio::local::stream_protocol>;

extern template class Listener<asio::ip::tcp>;
extern template class Listener<asio::local::stream_protocol>;

} // namespace server
