// Asks a client's link whether its peer is still there, within a few seconds: keepalive probes
// at once and every second, or the acknowledgements of what is in flight, must bring an
// acknowledgement from the peer. Used when a second login for an account finds the first
// connection silent, long before its own keepalive would tell.
#pragma once

#include "shell/net/Connection.h"

#include <asio.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace server {

class LinkProbe : public std::enable_shared_from_this<LinkProbe> {
public:
    static constexpr std::chrono::milliseconds kWindow{3000};

    // answer runs on the loop: true once the peer acknowledged something after the start,
    // false when the window ends without it or the connection goes. keepaliveIdleS: the link's
    // own setting, put back at the end.
    static void start(const asio::any_io_executor& loop,
                      const std::shared_ptr<Connection>& connection, int keepaliveIdleS,
                      std::function<void(bool alive)> answer);

    LinkProbe(const asio::any_io_executor& loop, const std::shared_ptr<Connection>& connection,
              int keepaliveIdleS, std::function<void(bool)> answer);

private:
    void poll();
    void finish(bool alive);
    // Milliseconds since the peer's last acknowledgement or data; negative when unknown.
    long sinceHeard() const;

    asio::steady_timer timer_;
    std::weak_ptr<Connection> connection_;
    int keepaliveIdleS_;
    std::function<void(bool)> answer_;
    std::chrono::steady_clock::time_point started_;
    long heardAtStart_ = 0;
};

} // namespace server
