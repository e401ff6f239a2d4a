/*
 * Turns a numeric Winsock error code into a fixed English sentence through a single stateless
 * switch, so it can be called at any time and in any order.
 */
#include "modEventSocket.h"

namespace net::modEventSocket {

// Returns a new string for every input and never reports failure itself. The codes are matched as
// literal numbers, so a new one needs its own case.
std::string GetErrorDescription(std::int32_t code) {
    switch (code) {
    case 10004: return "Interrupted function call.";
    case 10013: return "Permission denied.";
    case 10014: return "Bad address.";
    case 10022: return "Invalid argument.";
    case 10024: return "Too many open files.";
    case 10035: return "Resource temporarily unavailable.";
    case 10036: return "Operation now in progress.";
    case 10037: return "Operation already in progress.";
    case 10038: return "Socket operation on nonsocket.";
    case 10039: return "Destination address required.";
    // The value of WSAEMSGSIZE, which the socket object raises when a datagram is longer than the
    // space given for it.
    case 10040: return "Message too long.";
    case 10041: return "Protocol wrong type for socket.";
    case 10042: return "Bad protocol option.";
    case 10043: return "Protocol not supported.";
    case 10044: return "Socket type not supported.";
    case 10045: return "Operation not supported.";
    case 10046: return "Protocol family not supported.";
    // The value of WSAEAFNOSUPPORT, which ResolveHostNow also returns for an empty host name.
    case 10047: return "Address family not supported by protocol family.";
    case 10048: return "Address already in use.";
    case 10049: return "Cannot assign requested address.";
    case 10050: return "Network is down.";
    case 10051: return "Network is unreachable.";
    case 10052: return "Network dropped connection on reset.";
    case 10053: return "Software caused connection abort.";
    case 10054: return "Connection reset by peer.";
    case 10055: return "No buffer space available.";
    case 10056: return "Socket is already connected.";
    case 10057: return "Socket is not connected.";
    case 10058: return "Cannot send after socket shutdown.";
    case 10060: return "Connection timed out.";
    case 10061: return "Connection refused.";
    case 10065: return "No route to host.";
    case 10067: return "Too many processes.";
    case 10091: return "Network subsystem is unavailable.";
    case 10092: return "Winsock.dll version out of range.";
    case 10093: return "Successful WSAStartup not yet performed.";
    // From here on the codes come from host name lookups, such as a failed gethostbyname, rather
    // than from operations on a socket.
    case 11001: return "Host not found.";
    case 11002: return "Nonauthoritative host not found.";
    case 11003: return "This is a nonrecoverable error.";
    case 11004: return "Valid name, no data record of requested type.";
    // Also catches the gaps in the list, for example 10059 or 10064, as well as 0 and negative
    // numbers.
    default: return "Unknown error.";
    }
}

} // namespace net::modEventSocket
