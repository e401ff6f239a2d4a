// A read buffer for a stream socket whose read, when it fills less than the whole buffer, tells
// the event loop that the socket is empty for now. Asio's reactor otherwise tries a read of its
// own before waiting for the next readiness, and on a connection that brings one small message
// at a time that read finds nothing: one system call in two, wasted. Data that comes after the
// short read raises a new edge of readiness, which lets the next read try again.
//
// The reactor's read operation is specialised for this one buffer type: the same work as
// asio's own, with "exhausted" also after a short read. Checked against the asio the build
// uses (1.22, Debian 12's).
#pragma once

#include <asio.hpp>

#include <cstddef>

#if ASIO_VERSION < 102200 || ASIO_VERSION >= 103000
#error "DrainingBuffer: check the reactor's read operation of this asio version"
#endif

namespace server {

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
        if (!socket_ops::non_blocking_recv1(o->socket_, o->buffer_.data(), o->buffer_.size(),
                                            o->flags_, stream, o->ec_, o->bytes_transferred_)) {
            return not_done;
        }
        // Asio's own counts only an end (or error) with nothing read; a short read drained it.
        if (stream && o->bytes_transferred_ < o->buffer_.size()) {
            return done_and_exhausted;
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
