// Pumping the message queue. The pump turns socket readiness into notifications, then
// delivers queued messages one at a time. Pumps may nest: a message handler may pump again.
#pragma once

#include <functional>

namespace ws {

// One descriptor that is readable whenever a message is queued or a watched socket is ready;
// an event loop of another toolkit can watch it and call DispatchPending.
int PollDescriptor();

// Delivers one message, waiting up to timeoutMs for one (-1: no limit, 0: no wait).
// Returns false when none was delivered.
bool DispatchOne(int timeoutMs);

// Delivers what is ready now, at most maxMessages, without waiting. Returns how many.
// Sockets that become ready while it delivers are left for the next call.
int DispatchPending(int maxMessages);

// Delivers messages until done() holds or timeoutMs has passed; blocks in the kernel while
// idle. Returns done().
bool PumpUntil(const std::function<bool()>& done, int timeoutMs);

// Waits until a message is queued or a socket is ready, or timeoutMs has passed, without
// delivering anything.
void WaitForEvents(int timeoutMs);

} // namespace ws
