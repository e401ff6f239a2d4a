// Internal to the platform layer: the record behind each socket handle, and the rules that
// turn readiness into notifications.
#pragma once

#include "Internal.h"
#include "WinsockTypes.h"

#include <cstdint>

namespace ws::detail {

enum class Phase { Idle, Connecting, Connected, Listening, Done };

struct SocketRecord {
    SOCKET handle = INVALID_SOCKET;
    int fd = -1;
    int type = 0;
    Phase phase = Phase::Idle;
    bool selected = false;
    HWND hwnd = 0;
    std::uint32_t msg = 0;
    long events = 0;
    bool readPosted = false;
    bool writeEnabled = false;
    bool acceptPosted = false;
    bool closePosted = false;
    bool bound = false;
    int resetError = 0;
    WatchState watch;
};

bool Started();
SocketRecord* Find(SOCKET s);
SocketRecord& Add(int fd, int type);
void Remove(SOCKET s);
void CloseAll();

// Recomputes what the pump watches for the socket.
void UpdateWatch(SocketRecord& r);
// Posts a notification of kind for the socket, when it asked for that kind.
void Post(const SocketRecord& r, int kind, int error);

} // namespace ws::detail
