// The Windows Sockets calls the socket layer uses, with Winsock's results and error numbers.
// Failures return SOCKET_ERROR (or INVALID_SOCKET, 0, nullptr) and leave the Winsock number
// in WSAGetLastError().
#pragma once

#include "WinsockErrors.h"
#include "WinsockTypes.h"

#include <cstdint>

namespace ws {

int WSAStartup(std::uint16_t versionRequested, WSADATA* data);
int WSACleanup();

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const SOCKADDR* name, int nameLen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, SOCKADDR* addr, int* addrLen);
// The wildcard address 0.0.0.0 is refused with 10049, as Windows does.
int connect(SOCKET s, const SOCKADDR* name, int nameLen);
// A negative length (of the data, or of an address) fails with 10014 in these four calls.
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
int sendto(SOCKET s, const char* buf, int len, int flags, const SOCKADDR* to, int toLen);
int recvfrom(SOCKET s, char* buf, int len, int flags, SOCKADDR* from, int* fromLen);
int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen);
int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);
// Supports FIONREAD (bytes waiting; for a datagram socket the size of the next datagram)
// and FIONBIO.
int ioctlsocket(SOCKET s, long cmd, std::uint32_t* argp);
int getsockname(SOCKET s, SOCKADDR* name, int* nameLen);
int getpeername(SOCKET s, SOCKADDR* name, int* nameLen);
int gethostname(char* name, int nameLen);
// Blocking name query; the entry stays valid until the thread's next call.
HOSTENT* gethostbyname(const char* name);
// Numeric address in network order, INADDR_NONE_ when text is not one.
std::uint32_t inet_addr(const char* text);
// Dotted text of an address in network order; valid until the thread's next call.
char* inet_ntoa(::in_addr address);

// Asks for the notifications in events (FD_*) as message msg to hwnd; makes the socket
// non-blocking. events 0 stops them. Each call posts at once every selected condition that
// holds now (data or a connection waiting, writable, closed; read before write), whatever
// was posted before, so that a new selection misses nothing.
int WSAAsyncSelect(SOCKET s, HWND hwnd, std::uint32_t msg, long events);

// Starts a look-up of name; its completion is posted as msg to hwnd with the handle as
// wParam and (result length, error) in lParam, and the host entry written into buf.
// Returns 0 when the look-up cannot be started.
HANDLE WSAAsyncGetHostByName(HWND hwnd, std::uint32_t msg, const char* name, char* buf, int bufLen);
// After a successful cancel the look-up's completion is never delivered.
int WSACancelAsyncRequest(HANDLE asyncTaskHandle);

} // namespace ws
