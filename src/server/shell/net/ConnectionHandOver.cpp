// A connection going from one event loop to another (a running game's relay thread and back):
// it stops, lets what was under way come back, and gives up its descriptor with its state.
#include "shell/net/Connection.h"

namespace server {

namespace {

asio::ip::tcp::socket adopt(const asio::any_io_executor& executor, ConnectionState& state) {
    return asio::ip::tcp::socket(executor, state.v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4(),
                                 state.fd.take());
}

} // namespace

Connection::Connection(ConnectionState state, const asio::any_io_executor& executor, Shared& shared)
    : socket_(adopt(executor, state)), session_(std::move(state.session)), shared_(shared),
      reader_(std::move(state.reader)), outgoing_(std::move(state.outgoing)),
      queuedBytes_(state.queuedBytes), overflowed_(state.overflowed),
      closeAfterWrites_(state.closeAfterWrites), pace_(paceOf(shared.options)),
      lastWrite_(state.lastWrite), paceTimer_(executor), wakeTimer_(executor),
      incompleteTimer_(executor), loneByteTimer_(executor), loginTimer_(executor),
      heldTimer_(executor), unhandled_(std::move(state.unhandled)),
      endedWith_(std::move(state.endedWith)) {}

void Connection::handOver(std::function<void(ConnectionState)> done) {
    if (moving_ || !socket_.is_open()) {
        return;
    }
    moving_ = true;
    handedOver_ = std::move(done);
    asio::error_code ignored;
    socket_.cancel(ignored);
    cancelTimers();
    // The caller may be in the middle of this connection's read: settled after it.
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->settleHandOver(); });
}

void Connection::writtenWhileMoving(const asio::error_code& error, std::size_t n) {
    writing_ = false;
    Outgoing& front = outgoing_.front();
    if (n >= front.view().size()) {
        if (front.sent) {
            front.sent->written();
        }
        queuedBytes_ -= front.cost;
        outgoing_.pop_front();
        lastWrite_ = asio::steady_timer::clock_type::now();
    } else if (n > 0) {
        keepRest(n);
    }
    if (error && error != asio::error::operation_aborted && !endedWith_) {
        endedWith_ = error.message();
    }
    settleHandOver();
}

void Connection::settleHandOver() {
    if (!moving_ || !handedOver_ || reading_ || writing_ || !socket_.is_open()) {
        return;
    }
    ConnectionState state;
    asio::error_code ec;
    const auto local = socket_.local_endpoint(ec);
    state.v6 = !ec && local.address().is_v6();
    state.fd = OwnedFd(socket_.release(ec));
    if (ec) {
        // Nothing to hand over but the news that the link is gone.
        state.endedWith = ec.message();
        asio::error_code ignored;
        socket_.close(ignored);
    }
    state.session = session_;
    // Lobby changes still waiting when the game starts are too late to mean anything.
    state.session.held.clear();
    state.reader = std::move(reader_);
    state.unhandled = std::move(unhandled_);
    state.outgoing = std::move(outgoing_);
    state.queuedBytes = queuedBytes_;
    state.overflowed = overflowed_;
    state.closeAfterWrites = closeAfterWrites_;
    state.lastWrite = lastWrite_;
    if (!state.endedWith) {
        state.endedWith = std::move(endedWith_);
    }
    auto done = std::move(handedOver_);
    handedOver_ = nullptr;
    // The old session is over here: nothing on this loop reaches it any more.
    session_.phase = Session::Phase::ended;
    done(std::move(state));
}

void Connection::resume() {
    if (endedWith_) {
        // The link ended on the way, or was to be closed: it closes here, where it now belongs.
        const std::string why = *endedWith_;
        endedWith_.reset();
        finish(why);
        return;
    }
    if (closeAfterWrites_ && outgoing_.empty()) {
        finish("");
        return;
    }
    const std::string bytes = std::exchange(unhandled_, {});
    if (!bytes.empty()) {
        if (!handle(bytes)) {
            return;
        }
    } else {
        watchIncomplete(true);
        watchLoneGameClosed();
    }
    if (!outgoing_.empty() && !writing_ && !paced_) {
        writeWhenPaced();
    }
    readWhenNothingHeld();
}

} // namespace server
