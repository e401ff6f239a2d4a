// Internal to the platform layer: the epoll set and the queue behind the pump.
#pragma once

#include <cstdint>

namespace ws::detail {

int EpollFd();
// Whether the pump's descriptors exist (they are made on first use).
bool PumpReady();
// Watches fd for events under key (a socket handle); events 0 stops watching.
void Watch(int fd, std::uint32_t events, std::uint32_t& current, std::uint64_t key);
// Turns a readiness report into posted notifications; implemented by the socket table.
void HandleReadiness(std::uint64_t key, std::uint32_t events);
// Key under which the queue's own wake-up descriptor is watched.
inline constexpr std::uint64_t kQueueKey = 0;

// Readable while the message queue holds anything.
int QueueWakeFd();
// Takes the oldest queued message and delivers it; false when the queue was empty.
bool DeliverNext();
bool QueueEmpty();

} // namespace ws::detail
