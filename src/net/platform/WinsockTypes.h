// Types and constants of the Windows Sockets contract that the socket layer is written against.
#pragma once

#include <cstdint>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace ws {

using SOCKET = std::int32_t;
using HWND = std::int32_t;
using HANDLE = std::int32_t;
using WPARAM = std::uint32_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using SOCKADDR = ::sockaddr;
using SOCKADDR_IN = ::sockaddr_in;
using HOSTENT = ::hostent;

inline constexpr SOCKET INVALID_SOCKET = -1;
inline constexpr int SOCKET_ERROR = -1;
inline constexpr std::uint32_t INADDR_NONE_ = 0xFFFFFFFFu;

// Socket notification kinds, as posted in the low word of lParam.
inline constexpr int FD_READ = 1;
// Each kind is its own bit, so kinds combine into one events mask: FD_READ | FD_WRITE is 3.
inline constexpr int FD_WRITE = 2;
inline constexpr int FD_OOB = 4;
inline constexpr int FD_ACCEPT = 8;
inline constexpr int FD_CONNECT = 16;
inline constexpr int FD_CLOSE = 32;

// Option that has no POSIX counterpart: the largest datagram a socket can send.
inline constexpr int SO_MAX_MSG_SIZE_ = 0x2003;
// The 65535 bytes of the largest IPv4 packet, less 20 for the IP header and 8 for the UDP header.
inline constexpr int kMaxDatagramSize = 65507;

// Winsock error numbers used by name in the code.
inline constexpr int WSAEINTR = 10004;
inline constexpr int WSAEACCES = 10013;
inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAEINVAL = 10022;
inline constexpr int WSAEMFILE = 10024;
inline constexpr int WSAEWOULDBLOCK = 10035;
// ErrnoToWinsock does not give this for EINPROGRESS; that becomes WSAEWOULDBLOCK.
inline constexpr int WSAEINPROGRESS = 10036;
inline constexpr int WSAEALREADY = 10037;
inline constexpr int WSAENOTSOCK = 10038;
inline constexpr int WSAEMSGSIZE = 10040;
inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int WSAEADDRINUSE = 10048;
inline constexpr int WSAEADDRNOTAVAIL = 10049;
inline constexpr int WSAENETUNREACH = 10051;
inline constexpr int WSAECONNABORTED = 10053;
inline constexpr int WSAECONNRESET = 10054;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAEISCONN = 10056;
inline constexpr int WSAENOTCONN = 10057;
inline constexpr int WSAETIMEDOUT = 10060;
inline constexpr int WSAECONNREFUSED = 10061;
inline constexpr int WSAEHOSTUNREACH = 10065;
inline constexpr int WSASYSNOTREADY = 10091;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
// The 11001 to 11004 group reports name look-ups, apart from the socket errors above.
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
// AddrInfoToWinsock does not produce this one: EAI_NODATA is folded into WSAHOST_NOT_FOUND.
inline constexpr int WSANO_DATA = 11004;

// Packs the error into the high word and the kind into the low word. FD_CONNECT (16) with 10061
// gives 0x274D0010. The shift is done unsigned, so an error of 0x8000 or more does not overflow a
// signed value; both parts are cut to 16 bits.
inline constexpr LPARAM MakeSelectReply(int kind, int error) {
    return static_cast<LPARAM>((static_cast<std::uint32_t>(error & 0xFFFF) << 16) |
                               static_cast<std::uint32_t>(kind & 0xFFFF));
}
// Takes the low word back out: 0x274D0010 gives 16, FD_CONNECT.
inline constexpr int SelectEvent(LPARAM lParam) {
    return static_cast<int>(static_cast<std::uint32_t>(lParam) & 0xFFFF);
}
// Takes the high word: 0x274D0010 gives 0x274D, 10061. Going through unsigned keeps a negative
// lParam from spreading its sign bit into the result.
inline constexpr int SelectError(LPARAM lParam) {
    return static_cast<int>((static_cast<std::uint32_t>(lParam) >> 16) & 0xFFFF);
}

struct WSADATA {
    std::uint16_t wVersion = 0;
    std::uint16_t wHighVersion = 0;
};

} // namespace ws
