// TCP keepalive on a client's link, so that a peer whose network is gone is noticed: probes
// after idleSeconds of silence, then every ten seconds (every idleSeconds when shorter), the
// link failing after three unanswered. And the user timeout, which notices it while data to it
// is in flight, when keepalive waits.
#pragma once

#include <asio.hpp>

namespace server {

// Does nothing for idleSeconds <= 0; a failure to set an option leaves the link as it was.
void keepAlive(asio::ip::tcp::socket& socket, int idleSeconds);
// The same on a descriptor, where idleSeconds <= 0 turns the probes off.
void keepAlive(int fd, int idleSeconds);
// The link fails once data sent on it stays unacknowledged this long (with keepalive, once
// probes go unanswered this long). Does nothing for seconds <= 0.
void userTimeout(asio::ip::tcp::socket& socket, int seconds);

} // namespace server
