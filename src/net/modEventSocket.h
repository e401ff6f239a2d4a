// The service shared by every socket object: starts and stops the socket library as
// objects come and go, owns the message window that all notifications are posted to, and
// routes each notification to its object by handle.
#pragma once

#include "platform/WinsockTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net {

class CEventSocket;

namespace modEventSocket {

inline constexpr std::uint32_t kLookupMessage = 2048;
inline constexpr std::uint32_t kSocketMessage = 2049;
// read, write, accept, connect and close
inline constexpr long kNotifications = 59;
inline constexpr int kLookupAreaSize = 1024;

struct Route {
    std::int32_t handle = -1; // -1: free entry
    CEventSocket* object = nullptr;
};

std::int32_t InitiateProcesses();
std::int32_t FinalizeProcesses();

bool RegisterSocket(ws::SOCKET socket, CEventSocket* object, bool wantNotifications);
void UnregisterSocket(ws::SOCKET socket);
bool IsSocketRegistered(ws::SOCKET socket);

// Returns the look-up handle, or 0 when the look-up could not start (the reason is the last
// Winsock error).
ws::HANDLE StartHostLookup(const std::string& host, char* area, CEventSocket* object);

// Accepted connections waiting for their owner's Accept, each held by a hand-over object.
void RegisterAccept(ws::SOCKET socket);
bool IsAcceptRegistered(ws::SOCKET socket);
CEventSocket* GetAcceptClass(ws::SOCKET socket);
// Removes the entry and hands the hand-over object to the caller.
std::unique_ptr<CEventSocket> UnregisterAccept(ws::SOCKET socket);
// True only while RegisterAccept hands socket to its new hand-over object.
bool IsHandoverInProgress(ws::SOCKET socket);

void AddSocketRoute(ws::SOCKET socket, CEventSocket* object);
void RemoveSocketRoute(ws::SOCKET socket);
void RepointSocketRoute(ws::SOCKET socket, CEventSocket* object);
void AddLookupRoute(ws::HANDLE lookup, CEventSocket* object);
void RemoveLookupRoute(ws::HANDLE lookup);

// The routing procedure of the message window.
ws::LRESULT RouteMessage(ws::HWND hwnd, std::uint32_t msg, ws::WPARAM wParam, ws::LPARAM lParam);
bool InstallRouting(ws::HWND window);
bool RemoveRouting();

std::string GetErrorDescription(std::int32_t code);

// Where the error-event message box goes; the window layer sets it.
using ErrorDisplay = std::function<void(const std::string& text, const std::string& title)>;
void SetErrorDisplay(ErrorDisplay display);
void ShowErrorMessage(const std::string& text, const std::string& title);

// Read-only views of the service's state.
bool ServiceStarted();
std::int32_t ServiceUsers();
ws::HWND MessageWindow();
const std::vector<Route>& SocketRoutes();
const std::vector<Route>& LookupRoutes();

} // namespace modEventSocket

} // namespace net
