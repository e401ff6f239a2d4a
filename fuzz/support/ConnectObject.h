// The socket object under fuzzing connected over loopback to a plain peer of ours.
#pragma once

#include "CEventSocket.h"
#include "TcpListener.h"

namespace fuzz {

// Connects the object to the listener through the event loop; the peer's non-blocking
// descriptor (the caller closes it), or -1.
int connectObject(net::CEventSocket& socket, support::TcpListener& listener);

} // namespace fuzz
