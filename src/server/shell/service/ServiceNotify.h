// Telling systemd how the service stands (sd_notify's datagram, written here): READY=1 once
// the server listens, STOPPING=1 when it begins to stop, EXTEND_TIMEOUT_USEC= while it drains.
#pragma once

#include <string>

namespace server {

// Sends state to $NOTIFY_SOCKET (a path, or an abstract name led by "@"); without it, or when
// the send fails, nothing happens: a server started by hand has no one to tell.
void notifyService(const std::string& state);

} // namespace server
