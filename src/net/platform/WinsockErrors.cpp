/*
 * Turns errno values and getaddrinfo results into Winsock numbers and keeps the last failure in
 * one slot per thread. A failing call goes through FailFromErrno or Fail, which store the number
 * and return SOCKET_ERROR, so a caller can record and return in one statement. The slot is sticky:
 * reading it does not clear it, so its value means something only right after a failure.
 */
#include "WinsockErrors.h"

#include "WinsockTypes.h"

#include <cerrno>
#include <netdb.h>

namespace ws {

namespace {
thread_local int lastError = 0;
}

int ErrnoToWinsock(int err) {
    switch (err) {
    case 0: return 0;
    case EWOULDBLOCK:
#if EAGAIN != EWOULDBLOCK
    // Compiled only where the two values differ, since equal case labels would not build.
    case EAGAIN:
#endif
    // A non-blocking connect under way gives 10035, not WSAEINPROGRESS (10036), as Winsock reports
    // it.
    case EINPROGRESS: return 10035;
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET:
    case EPIPE: return 10054;
    case ENOBUFS: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case EINTR: return 10004;
    case EPERM:
    case EACCES: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: return 10024;
    default: return 10014;
    }
}

int AddrInfoToWinsock(int eai) {
    switch (eai) {
    case 0: return 0;
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
        return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_FAIL: return WSANO_RECOVERY;
    case EAI_MEMORY: return WSAENOBUFS;
    // The real cause is in errno here, so no other call may come between getaddrinfo and this one.
    case EAI_SYSTEM: return ErrnoToWinsock(errno);
    default: return WSANO_RECOVERY;
    }
}

int WSAGetLastError() {
    return lastError;
}
void WSASetLastError(int code) {
    lastError = code;
}

int FailFromErrno() {
    lastError = ErrnoToWinsock(errno);
    return SOCKET_ERROR;
}

int Fail(int code) {
    lastError = code;
    return SOCKET_ERROR;
}

} // namespace ws
