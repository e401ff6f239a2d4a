/*
 * Runs an accept loop on an asio event loop: a completed accept either arms the next one and hands
 * its socket over, or waits on a timer before trying again. The calls go in the order bind,
 * listen, start. Handlers carry their own copy of the shared open flag and look at it before they
 * touch the listener.
 */
#include "shell/net/Listener.h"

#include <type_traits>
#include <utility>

namespace server {

template <typename Protocol>
Listener<Protocol>::Listener(asio::io_context& loop) : acceptor_(loop), retry_(loop) {}

template <typename Protocol> Listener<Protocol>::~Listener() {
    close();
}

template <typename Protocol> void Listener<Protocol>::bind(const Endpoint& at) {
    asio::error_code ec;
    bind(at, ec);
    if (ec) {
        throw std::system_error(ec);
    }
}

template <typename Protocol>
void Listener<Protocol>::bind(const Endpoint& at, asio::error_code& ec) {
    acceptor_.open(at.protocol(), ec);
    if (!ec) {
        // Only TCP has old connections that linger on the address after a restart and would make
        // the bind fail.
        if constexpr (std::is_same_v<Protocol, asio::ip::tcp>) {
            acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
        }
    }
    if (!ec) {
        acceptor_.bind(at, ec);
    }
}

template <typename Protocol> void Listener<Protocol>::listen() {
    asio::error_code ec;
    listen(ec);
    if (ec) {
        throw std::system_error(ec);
    }
}

template <typename Protocol> void Listener<Protocol>::listen(asio::error_code& ec) {
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
}

template <typename Protocol> void Listener<Protocol>::start(Admit admit, Trouble trouble) {
    admit_ = std::move(admit);
    trouble_ = std::move(trouble);
    *open_ = true;
    accept();
}

template <typename Protocol> void Listener<Protocol>::close() {
    *open_ = false;
    // A later start() gets a new flag: handlers of the earlier round keep the old one, which stays
    // false, so they cannot come back to life.
    open_ = std::make_shared<bool>(false);
    asio::error_code ignored;
    acceptor_.close(ignored);
    retry_.cancel();
}

template <typename Protocol>
typename Listener<Protocol>::Endpoint Listener<Protocol>::endpoint() const {
    asio::error_code ignored;
    return acceptor_.local_endpoint(ignored);
}

template <typename Protocol> void Listener<Protocol>::accept() {
    acceptor_.async_accept([this, open = open_](const asio::error_code& error, Socket socket) {
        if (!*open) {
            return;
        }
        if (!error) {
            // The next accept is armed before the socket is handed over, since no member may be
            // touched after that.
            accept();
            // Last: admitting may close this listener.
            admit_(std::move(socket));
            return;
        }
        ++failures_;
        if (trouble_) {
            trouble_(error);
            // The callback may have closed the listener; the handler's own copy of the flag can
            // still be read then.
            if (!*open) {
                return;
            }
        }
        retry_.expires_after(kRetry);
        retry_.async_wait([this, open](const asio::error_code& e) {
            if (!e && *open) {
                accept();
            }
        });
    });
}

// The templates are defined in this file alone, so another protocol needs its line here and in the
// header.
template class Listener<asio::ip::tcp>;
template class Listener<asio::local::stream_protocol>;

} // namespace server
