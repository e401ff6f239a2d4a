// Winsock error numbers for POSIX failures, and the per-thread last error.
#pragma once

namespace ws {

// Maps an errno value to its Winsock number; unknown values give 10014.
int ErrnoToWinsock(int err);
// Maps a getaddrinfo result (EAI_*) to its Winsock number; 0 stays 0.
int AddrInfoToWinsock(int eai);

int WSAGetLastError();
void WSASetLastError(int code);

// Stores the Winsock number for errno as the last error and returns SOCKET_ERROR.
int FailFromErrno();
// Stores code as the last error and returns SOCKET_ERROR.
int Fail(int code);

} // namespace ws
