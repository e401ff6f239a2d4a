/*
 * Keeps the state that all socket objects share and leads each window message to the object it
 * concerns. InitiateProcesses and FinalizeProcesses count users and start or stop Winsock around
 * them. The first registered socket brings up the message window and its routing, and removing the
 * last one takes them down. Messages then arrive at RouteMessage, which looks the handle up in one
 * of two route tables and calls the object's WndProc. Accepted connections wait in a separate
 * registry, which owns their objects until UnregisterAccept passes them on.
 */
#include "modEventSocket.h"

#include "CEventSocket.h"
#include "SocketError.h"
#include "platform/MessageWindow.h"
#include "platform/Winsock.h"

#include <iostream>
#include <map>

namespace net::modEventSocket {

namespace {

struct Service {
    bool serviceStarted = false;
    std::int32_t serviceUsers = 0;
    // Null while no socket is registered; RegisterSocket takes that as the sign to create the
    // window. The object pointers are not owned.
    std::unique_ptr<std::map<ws::SOCKET, CEventSocket*>> socketRegistry;
    std::unique_ptr<std::map<ws::SOCKET, std::unique_ptr<CEventSocket>>> acceptRegistry;
    ws::HWND messageWindow = 0;
    std::vector<Route> socketRoutes;
    std::vector<Route> lookupRoutes;
    // The window the routing is installed on, and the procedure it had before.
    ws::HWND routedWindow = 0;
    ws::WNDPROC ownProcedure;
    // Set only while RegisterAccept runs Accept, before the socket has its entry in
    // acceptRegistry.
    ws::SOCKET handoverInProgress = ws::INVALID_SOCKET;
    ErrorDisplay errorDisplay;
};

// The one piece of state that every socket object shares.
Service& service() {
    static Service s;
    return s;
}

// Takes the first free entry, so a table with handles 5, -1, 7 becomes 5, 9, 7 when 9 is added. A
// handle met before any free entry keeps its present object; RepointSocketRoute is the way to
// change it.
void addRoute(std::vector<Route>& table, std::int32_t handle, CEventSocket* object) {
    for (Route& r : table) {
        if (r.handle == -1) {
            r = Route{handle, object};
            return;
        }
        if (r.handle == handle) {
            return;
        }
    }
    table.push_back(Route{handle, object});
}

// Blanks the entry instead of erasing it, so the other entries keep their places and addRoute can
// reuse the gap.
void removeRoute(std::vector<Route>& table, std::int32_t handle) {
    for (Route& r : table) {
        if (r.handle == handle) {
            r = Route{};
            return;
        }
    }
}

CEventSocket* findRoute(const std::vector<Route>& table, std::int32_t handle) {
    for (const Route& r : table) {
        if (r.handle == handle) {
            return r.object;
        }
    }
    return nullptr;
}

[[noreturn]] void raiseWinsock(std::int32_t code, const char* source) {
    throw SocketError(code, GetErrorDescription(code), source);
}

int createWinsockMessageWindow() {
    service().messageWindow = ws::CreateMessageWindow("STATIC", "SOCKET_WINDOW");
    return service().messageWindow != 0 ? 0 : errors::kOutOfMemory;
}

void destroyWinsockMessageWindow() {
    Service& s = service();
    if (s.messageWindow == 0) {
        return;
    }
    if (!ws::DestroyWindow(s.messageWindow)) {
        throw SocketError(errors::kOutOfMemory, errors::kOutOfMemoryText,
                          "modEventSocket.DestroyWinsockMessageWindow");
    }
    s.messageWindow = 0;
}

} // namespace

// Only the first user starts Winsock; later calls just raise the count. Each call needs a matching
// FinalizeProcesses.
std::int32_t InitiateProcesses() {
    Service& s = service();
    ++s.serviceUsers;
    if (s.serviceStarted) {
        return 0;
    }
    s.serviceStarted = true;
    ws::WSADATA data;
    // The low and high bytes ask for Winsock version 1.1.
    const int rc = ws::WSAStartup(0x0101, &data);
    if (rc != 0) {
        raiseWinsock(rc, "modEventSocket.InitiateProcesses");
    }
    return rc;
}

std::int32_t FinalizeProcesses() {
    Service& s = service();
    --s.serviceUsers;
    if (!s.serviceStarted || s.serviceUsers > 0) {
        return 0;
    }
    if (ws::WSACleanup() == ws::SOCKET_ERROR) {
        raiseWinsock(ws::WSAGetLastError(), "modEventSocket.FinalizeProcesses");
    }
    RemoveRouting();
    // RemoveRouting returns early when no window is routed and then leaves the tables alone, so
    // they are cleared here as well.
    s.socketRoutes.clear();
    s.lookupRoutes.clear();
    s.serviceStarted = false;
    return 0;
}

bool RegisterSocket(ws::SOCKET socket, CEventSocket* object, bool wantNotifications) {
    Service& s = service();
    if (!s.socketRegistry) {
        s.socketRegistry = std::make_unique<std::map<ws::SOCKET, CEventSocket*>>();
        if (createWinsockMessageWindow() == errors::kOutOfMemory) {
            throw SocketError(errors::kOutOfMemory, errors::kOutOfMemoryText,
                              "modEventSocket.RegisterSocket");
        }
        InstallRouting(s.messageWindow);
    }
    // The route goes in before notifications are requested, so that the first message already
    // finds its object.
    AddSocketRoute(socket, object);
    if (wantNotifications && ws::WSAAsyncSelect(socket, s.messageWindow, kSocketMessage,
                                                kNotifications) == ws::SOCKET_ERROR) {
        raiseWinsock(ws::WSAGetLastError(), "modEventSocket.RegisterSocket");
    }
    (*s.socketRegistry)[socket] = object;
    return true;
}

void UnregisterSocket(ws::SOCKET socket) {
    Service& s = service();
    RemoveSocketRoute(socket);
    if (!s.socketRegistry) {
        return;
    }
    s.socketRegistry->erase(socket);
    if (s.socketRegistry->empty()) {
        s.socketRegistry.reset();
        // Must come before the window is destroyed, because it puts the former procedure back on
        // that window.
        RemoveRouting();
        try {
            destroyWinsockMessageWindow();
        } catch (const SocketError&) {
            // Nothing here raises: the handle is kept and the next registration goes on.
        }
    }
}

bool IsSocketRegistered(ws::SOCKET socket) {
    const Service& s = service();
    return s.socketRegistry && s.socketRegistry->count(socket) == 1;
}

// Uses the shared window without creating it, so a socket must have been registered first. The
// result is written to area, which must hold kLookupAreaSize bytes and stay alive until the
// look-up ends.
ws::HANDLE StartHostLookup(const std::string& host, char* area, CEventSocket* object) {
    ws::HANDLE h = ws::WSAAsyncGetHostByName(service().messageWindow, kLookupMessage, host.c_str(),
                                             area, kLookupAreaSize);
    if (h != 0) {
        // The completion message carries this handle, not a socket, hence the separate table.
        AddLookupRoute(h, object);
    }
    return h;
}

// The object enters the registry only after Accept has succeeded. If Accept throws, the marker is
// reset, the object is destroyed and no entry is left behind.
void RegisterAccept(ws::SOCKET socket) {
    Service& s = service();
    auto handover = std::make_unique<CEventSocket>();
    s.handoverInProgress = socket;
    try {
        handover->Accept(socket);
    } catch (...) {
        s.handoverInProgress = ws::INVALID_SOCKET;
        throw;
    }
    s.handoverInProgress = ws::INVALID_SOCKET;
    if (!s.acceptRegistry) {
        s.acceptRegistry = std::make_unique<std::map<ws::SOCKET, std::unique_ptr<CEventSocket>>>();
    }
    (*s.acceptRegistry)[socket] = std::move(handover);
}

bool IsAcceptRegistered(ws::SOCKET socket) {
    const Service& s = service();
    return s.acceptRegistry && s.acceptRegistry->count(socket) == 1;
}

// The pointer is borrowed and lasts only as long as the registry entry does.
CEventSocket* GetAcceptClass(ws::SOCKET socket) {
    const Service& s = service();
    if (!s.acceptRegistry) {
        return nullptr;
    }
    auto it = s.acceptRegistry->find(socket);
    return it == s.acceptRegistry->end() ? nullptr : it->second.get();
}

std::unique_ptr<CEventSocket> UnregisterAccept(ws::SOCKET socket) {
    Service& s = service();
    if (!s.acceptRegistry) {
        return nullptr;
    }
    std::unique_ptr<CEventSocket> handover;
    auto it = s.acceptRegistry->find(socket);
    if (it != s.acceptRegistry->end()) {
        // Ownership moves out before the entry is erased; otherwise erasing would destroy the
        // object. The result is null when the socket has no entry.
        handover = std::move(it->second);
        s.acceptRegistry->erase(it);
    }
    if (s.acceptRegistry->empty()) {
        s.acceptRegistry.reset();
    }
    return handover;
}

bool IsHandoverInProgress(ws::SOCKET socket) {
    // The idle marker is INVALID_SOCKET too, so without the first test an invalid socket would
    // seem to be in hand-over.
    return socket != ws::INVALID_SOCKET && service().handoverInProgress == socket;
}

void AddSocketRoute(ws::SOCKET socket, CEventSocket* object) {
    addRoute(service().socketRoutes, socket, object);
}

void RemoveSocketRoute(ws::SOCKET socket) {
    removeRoute(service().socketRoutes, socket);
}

// Changes the object in place, so messages for the socket go to the new one from then on. An
// unknown socket is ignored.
void RepointSocketRoute(ws::SOCKET socket, CEventSocket* object) {
    for (Route& r : service().socketRoutes) {
        if (r.handle == socket) {
            r.object = object;
            return;
        }
    }
}

void AddLookupRoute(ws::HANDLE lookup, CEventSocket* object) {
    addRoute(service().lookupRoutes, lookup, object);
}

void RemoveLookupRoute(ws::HANDLE lookup) {
    removeRoute(service().lookupRoutes, lookup);
}

ws::LRESULT RouteMessage(ws::HWND hwnd, std::uint32_t msg, ws::WPARAM wParam, ws::LPARAM lParam) {
    Service& s = service();
    if (msg == kLookupMessage || msg == kSocketMessage) {
        const auto& table = msg == kLookupMessage ? s.lookupRoutes : s.socketRoutes;
        CEventSocket* object = findRoute(table, static_cast<std::int32_t>(wParam));
        // A message whose handle has no route, such as one still queued after its socket was
        // unregistered, is dropped with result 0.
        return object != nullptr ? object->WndProc(hwnd, msg, wParam, lParam) : 0;
    }
    return ws::CallWindowProc(s.ownProcedure, hwnd, msg, wParam, lParam);
}

// Routes one window at a time; false means a window is already routed or this one has no procedure
// to save.
bool InstallRouting(ws::HWND window) {
    Service& s = service();
    if (s.routedWindow != 0) {
        return false;
    }
    ws::WNDPROC own = ws::GetWindowProc(window);
    if (!own) {
        return false;
    }
    s.routedWindow = window;
    // Saved before RouteMessage is installed, since it forwards all other messages to this
    // procedure.
    s.ownProcedure = own;
    ws::SetWindowProc(window, RouteMessage);
    return true;
}

bool RemoveRouting() {
    Service& s = service();
    if (s.routedWindow == 0) {
        return false;
    }
    // Completed look-ups keep their routes until here; nothing may lead past this point.
    s.socketRoutes.clear();
    s.lookupRoutes.clear();
    // The window gets its former procedure back before the saved copy is cleared.
    ws::SetWindowProc(s.routedWindow, s.ownProcedure);
    s.ownProcedure = nullptr;
    s.routedWindow = 0;
    return true;
}

void SetErrorDisplay(ErrorDisplay display) {
    service().errorDisplay = std::move(display);
}

void ShowErrorMessage(const std::string& text, const std::string& title) {
    // Runs a copy, so the display function may call SetErrorDisplay without destroying itself
    // while it runs.
    ErrorDisplay display = service().errorDisplay;
    if (display) {
        display(text, title);
    } else {
        std::cerr << title << ": " << text << '\n';
    }
}

bool ServiceStarted() {
    return service().serviceStarted;
}
std::int32_t ServiceUsers() {
    return service().serviceUsers;
}
ws::HWND MessageWindow() {
    return service().messageWindow;
}
// A live reference, not a snapshot: later calls change it, and free entries with handle -1 may
// appear in it.
const std::vector<Route>& SocketRoutes() {
    return service().socketRoutes;
}
const std::vector<Route>& LookupRoutes() {
    return service().lookupRoutes;
}

} // namespace net::modEventSocket
