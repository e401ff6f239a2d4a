// A read buffer for a stream socket whose read tells the event loop when the socket is empty
// for now. Asio's reactor otherwise tries a read of its own before waiting for the next
// readiness, and on a connection that brings one small message at a time that read finds
// nothing: one system call in two, wasted. The kernel says with each read what it still holds
// (TCP_INQ, which the socket must have set: setReadHints), counting an end of stream it has
// seen as more to read; only when it holds nothing does the next read wait for readiness,
// which data that comes later raises anew. Without the hint, reads go as asio's own.
//
// A reset that came with the last data is not counted, and raises no readiness of its own
// once that data is read: whoever sets the hints looks for such ends from time to time
// (Connection::snapshot and endMissed).
//
// The reactor's read operation is specialised for this one buffer type: the same work as
// asio's own, with "exhausted" also when the kernel says nothing is left. Checked against the
// asio the build uses (1.22, Debian 12's).
#pragma once

#include <asio.hpp>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#if ASIO_VERSION < 102200 || ASIO_VERSION >= 103000
#error "DrainingBuffer: check the reactor's read operation of this asio version"
#endif

namespace server {

// Asks the kernel to say, or no longer to say, with each read on fd what it still holds.
inline void setReadHints(int fd, bool on) {
    const int value = on ? 1 : 0;
    ::setsockopt(fd, IPPROTO_TCP, TCP_INQ, &value, sizeof value);
}

class DrainingBuffer {
public:
    using value_type = asio::mutable_buffer;
    using const_iterator = const asio::mutable_buffer*;

    DrainingBuffer(void* data, std::size_t size) : buffer_(data, size) {}

    const asio::mutable_buffer* begin() const { return &buffer_; }
    const asio::mutable_buffer* end() const { return &buffer_ + 1; }
    const asio::mutable_buffer& buffer() const { return buffer_; }

private:
    asio::mutable_buffer buffer_;
};

} // namespace server

namespace asio::detail {

template <> class reactive_socket_recv_op_base<server::DrainingBuffer> : public reactor_op {
public:
    reactive_socket_recv_op_base(const asio::error_code& success_ec, socket_type socket,
                                 socket_ops::state_type state,
                                 const server::DrainingBuffer& buffers,
                                 socket_base::message_flags flags, func_type complete_func)
        : reactor_op(success_ec, &reactive_socket_recv_op_base::do_perform, complete_func),
          socket_(socket), state_(state), buffer_(buffers.buffer()), flags_(flags) {}

    static status do_perform(reactor_op* base) {
        auto* o = static_cast<reactive_socket_recv_op_base*>(base);
        const bool stream = (o->state_ & socket_ops::stream_oriented) != 0;
        iovec part{o->buffer_.data(), o->buffer_.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
        msghdr m{};
        for (;;) {
            m = msghdr{};
            m.msg_iov = &part;
            m.msg_iovlen = 1;
            m.msg_control = control;
            m.msg_controllen = sizeof control;
            const ssize_t n = ::recvmsg(o->socket_, &m, o->flags_);
            if (n >= 0) {
                o->bytes_transferred_ = static_cast<std::size_t>(n);
                o->ec_ = asio::error_code();
                break;
            }
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return not_done;
            }
            o->ec_ = asio::error_code(errno, asio::error::get_system_category());
            o->bytes_transferred_ = 0;
            return done;
        }
        if (stream && o->bytes_transferred_ == 0 && o->buffer_.size() > 0) {
            o->ec_ = asio::error::eof;
            return done_and_exhausted;
        }
        for (cmsghdr* c = CMSG_FIRSTHDR(&m); c != nullptr; c = CMSG_NXTHDR(&m, c)) {
            if (c->cmsg_level == IPPROTO_TCP && c->cmsg_type == TCP_CM_INQ) {
                int left = 0;
                std::memcpy(&left, CMSG_DATA(c), sizeof left);
                return left == 0 ? done_and_exhausted : done;
            }
        }
        return done;
    }

private:
    socket_type socket_;
    socket_ops::state_type state_;
    asio::mutable_buffer buffer_;
    socket_base::message_flags flags_;
};

} // namespace asio::detail
