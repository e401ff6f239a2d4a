// Small messages on a link leave at once instead of waiting for the previous one's
// acknowledgement: the relay hands each packet on as it comes, and a held packet would leave
// together with the next ones.
#pragma once

#include "CEventSocket.h"

namespace core {

// On a connected socket object; false when the option could not be set (the link goes on).
bool setNoDelay(const net::CEventSocket& socket);

} // namespace core
