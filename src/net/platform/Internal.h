// Internal to the platform layer: the epoll set and the queue behind the pump.
#pragma once

#include <cstdint>

namespace ws::detail {

int EpollFd();
// Whether the pump's descriptors exist (they are made on first use).
bool PumpReady();
// What the pump watches for one descriptor. Descriptors are watched one-shot: a report
// disarms the descriptor until it is watched again, so that a notification that waits for its
// re-enabling call costs no change to the set.
struct WatchState {
    std::uint32_t armed = 0; // 0: not armed (never added, removed, or disarmed by a report)
    bool inSet = false;
};
// Arms fd for events under key (a socket handle); events 0 stops watching.
void Watch(int fd, std::uint32_t events, WatchState& state, std::uint64_t key);
// Turns a readiness report into posted notifications; implemented by the socket table.
void HandleReadiness(std::uint64_t key, std::uint32_t events);
// Key under which the queue's own wake-up descriptor is watched.
inline constexpr std::uint64_t kQueueKey = 0;

// Readable while the message queue holds anything.
int QueueWakeFd();
// Takes the oldest queued message and delivers it; false when the queue was empty.
bool DeliverNext();
bool QueueEmpty();
// While set on this thread, posts leave the wake-up descriptor alone: the pump is turning
// readiness into messages and delivers them next, or calls FlushWake.
void SetTranslating(bool translating);
// Makes the wake-up descriptor readable if messages wait and it is not yet.
void FlushWake();

} // namespace ws::detail
