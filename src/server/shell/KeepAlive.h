// TCP keepalive on a client's link, so that a peer whose network is gone is noticed: probes
// after idleSeconds of silence, then every ten seconds, the link failing after three unanswered.
#pragma once

#include <asio.hpp>

namespace server {

// Does nothing for idleSeconds <= 0; a failure to set an option leaves the link as it was.
void keepAlive(asio::ip::tcp::socket& socket, int idleSeconds);

} // namespace server
