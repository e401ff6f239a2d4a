#include "shell/net/LinkProbe.h"

#include "shell/net/KeepAlive.h"
#include "shell/net/TcpSnapshot.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>

namespace server {

namespace {

constexpr std::chrono::milliseconds kPollEvery{50};
// The kernel counts these times in ticks of a few milliseconds.
constexpr long kTickSlack = 8;

} // namespace

void LinkProbe::start(const asio::any_io_executor& loop,
                      const std::shared_ptr<Connection>& connection, int keepaliveIdleS,
                      std::function<void(bool)> answer) {
    std::make_shared<LinkProbe>(loop, connection, keepaliveIdleS, std::move(answer))->poll();
}

LinkProbe::LinkProbe(const asio::any_io_executor& loop,
                     const std::shared_ptr<Connection>& connection, int keepaliveIdleS,
                     std::function<void(bool)> answer)
    : timer_(loop), connection_(connection), keepaliveIdleS_(keepaliveIdleS),
      answer_(std::move(answer)), started_(std::chrono::steady_clock::now()) {
    const int fd = connection->nativeHandle();
    // A probe as soon as the link has been idle a second, then every second; the kernel gives
    // up on the link only long after the window.
    const int on = 1;
    const int second = 1;
    const int many = 30;
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &second, sizeof second);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &many, sizeof many);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &second, sizeof second);
    heardAtStart_ = sinceHeard();
}

long LinkProbe::sinceHeard() const {
    const auto c = connection_.lock();
    if (!c || c->nativeHandle() < 0) {
        return -1;
    }
    return TcpSnapshot::of(c->nativeHandle()).sinceHeardMs;
}

void LinkProbe::poll() {
    const long since = sinceHeard();
    if (since < 0) {
        finish(false);
        return;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - started_)
                             .count();
    // Heard from after the start: the last word is more recent than it was then.
    if (heardAtStart_ + elapsed - since > kTickSlack) {
        finish(true);
        return;
    }
    if (elapsed >= kWindow.count()) {
        finish(false);
        return;
    }
    timer_.expires_after(kPollEvery);
    timer_.async_wait([self = shared_from_this()](const asio::error_code& e) {
        if (!e) {
            self->poll();
        }
    });
}

void LinkProbe::finish(bool alive) {
    if (const auto c = connection_.lock(); c && c->nativeHandle() >= 0) {
        keepAlive(c->nativeHandle(), keepaliveIdleS_);
    }
    answer_(alive);
}

} // namespace server
