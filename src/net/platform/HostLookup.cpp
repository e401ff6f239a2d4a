/*
 * Resolves host names either on the calling thread, which blocks, or on a detached thread that
 * reports back through a posted message. The asynchronous path registers the caller's buffer under
 * a new handle, resolves, and posts a check that runs on the window thread just before delivery.
 * That check takes the registration out and writes the entry, so a cancel only has to remove the
 * registration first. The map of registrations needs no lock, because the worker itself never
 * touches it.
 */
#include "HostEntry.h"
#include "MessageWindow.h"
#include "SocketTable.h"
#include "Winsock.h"

#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace ws {

namespace {

// The caller's buffer, not owned: it must stay valid until the look-up completes or is cancelled.
struct Pending {
    char* area;
    int areaLen;
};

// Look-ups started and neither completed nor cancelled; window thread only.
std::unordered_map<HANDLE, Pending>& pending() {
    static std::unordered_map<HANDLE, Pending> p;
    return p;
}
// Never reused while the program runs, so a late completion cannot reach a newer look-up.
HANDLE nextLookup = 1;

} // namespace

HANDLE WSAAsyncGetHostByName(HWND hwnd, std::uint32_t msg, const char* name, char* buf,
                             int bufLen) {
    if (!detail::Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return 0;
    }
    if (name == nullptr || buf == nullptr || bufLen <= 0) {
        WSASetLastError(WSAEFAULT);
        return 0;
    }
    const HANDLE handle = nextLookup++;
    // Registered before the thread starts, so the completion finds the entry unless it was
    // cancelled.
    pending()[handle] = Pending{buf, bufLen};
    std::string host(name);
    try {
        std::thread([hwnd, msg, handle, host] {
            // Shared, because std::function needs a callable that can be copied.
            auto answer = std::make_shared<detail::HostAnswer>(detail::ResolveName(host));
            // The entry is written on the window thread just before delivery, and only if
            // the look-up was not cancelled meanwhile: the area may be gone by then.
            PostMessageChecked(hwnd, msg, static_cast<WPARAM>(handle), 0,
                               [handle, answer](LPARAM& lParam) {
                                   auto it = pending().find(handle);
                                   if (it == pending().end()) {
                                       return false;
                                   }
                                   Pending p = it->second;
                                   // Removed before the write, so a later cancel of this handle
                                   // fails with WSAEINVAL.
                                   pending().erase(it);
                                   int error = answer->error;
                                   int used = 0;
                                   if (error == 0) {
                                       used = detail::WriteHostEntry(*answer, p.area, p.areaLen);
                                       if (used == 0) {
                                           error = WSAENOBUFS;
                                       }
                                   }
                                   lParam = MakeSelectReply(used, error);
                                   return true;
                               });
        }).detach();
    } catch (...) {
        pending().erase(handle);
        WSASetLastError(WSAENOBUFS);
        return 0;
    }
    return handle;
}

int WSACancelAsyncRequest(HANDLE asyncTaskHandle) {
    // The worker keeps resolving; its completion then finds no registration and the message is
    // dropped.
    if (pending().erase(asyncTaskHandle) == 0) {
        return Fail(WSAEINVAL);
    }
    return 0;
}

HOSTENT* gethostbyname(const char* name) {
    if (!detail::Started()) {
        WSASetLastError(WSANOTINITIALISED);
        return nullptr;
    }
    if (name == nullptr) {
        WSASetLastError(WSAEFAULT);
        return nullptr;
    }
    // WriteHostEntry does not align its area, so the alignment is set here. The next call on this
    // thread overwrites the result.
    alignas(HOSTENT) thread_local char area[1024];
    detail::HostAnswer answer = detail::ResolveName(name);
    if (answer.error != 0) {
        WSASetLastError(answer.error);
        return nullptr;
    }
    if (detail::WriteHostEntry(answer, area, sizeof area) == 0) {
        WSASetLastError(WSAENOBUFS);
        return nullptr;
    }
    return reinterpret_cast<HOSTENT*>(area);
}

} // namespace ws
