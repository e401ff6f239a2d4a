// The socket object's typed reads and its datagram mode.
#include "CEventSocket.h"

#include "SocketError.h"
#include "ValueBytes.h"
#include "modEventSocket.h"
#include "platform/Winsock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <memory>

namespace net {

using namespace modEventSocket;

// Shares its whole path with PeekData; take set to true is what removes the bytes from
// recvBuffer_, or the datagram from the socket.
std::int32_t CEventSocket::GetData(Variant& data, Variant* varType, Variant* maxLen) {
    return ReadChecked(data, true, varType, maxLen, "CEventSocket.GetData");
}

// With take false a later read sees the same bytes again. Peeking at a datagram still overwrites
// the remote address fields with its sender.
std::int32_t CEventSocket::PeekData(Variant& data, Variant* varType, Variant* maxLen) {
    return ReadChecked(data, false, varType, maxLen, "CEventSocket.PeekData");
}

// Checks state and maxLen before RecvData touches anything. A datagram object with nothing pending
// returns 0 here, leaving data, varType and maxLen as they were.
std::int32_t CEventSocket::ReadChecked(Variant& data, bool take, Variant* varType, Variant* maxLen,
                                       const char* source) {
    std::int32_t available = 0;
    if (isUdp()) {
        if (state_ != sckOpen) {
            Raise(errors::kWrongState, errors::kWrongStateText, source);
        }
        available = PendingDatagramBytes();
        if (available == 0) {
            return 0;
        }
    } else {
        // During an accept hand-over a read that takes is allowed in other states too, while a
        // peek always needs sckConnected.
        const bool allowed = state_ == sckConnected || (take && isAcceptHandover_);
        if (!allowed) {
            Raise(errors::kWrongState, errors::kWrongStateText, source);
        }
        available = static_cast<std::int32_t>(recvBuffer_.size());
    }
    if (maxLen != nullptr) {
        // A maxLen without a numeric value sets no limit: it receives the available count, which
        // RecvData then reads back as the limit.
        std::optional<double> n = maxLen->numeric();
        if (!n) {
            *maxLen = Variant(available);
        } else if (*n < 0) {
            Raise(errors::kBadArgument, errors::kBadArgumentText, source);
        }
    }
    return RecvData(data, take, varType, maxLen);
}

std::int32_t CEventSocket::RecvData(Variant& data, bool take, Variant* varType, Variant* maxLen) {
    const std::size_t available =
        isUdp() ? static_cast<std::size_t>(PendingDatagramBytes()) : recvBuffer_.size();

    // The kind already held by data wins, then varType, then a byte array. So data holding text is
    // read as text even if varType names another kind.
    std::int32_t kindNumber = static_cast<std::int32_t>(Kind::ByteArray);
    if (!data.isEmpty()) {
        kindNumber = static_cast<std::int32_t>(data.kind());
    } else if (varType != nullptr && !varType->isEmpty()) {
        // An Empty varType asks for no kind; the caller learns the chosen one below.
        std::optional<double> n = varType->numeric();
        // The range test comes before the cast because converting a double that does not fit in
        // int32 is undefined; such a value becomes -1.
        kindNumber = n && *n >= -2147483648.0 && *n <= 2147483647.0
                         ? static_cast<std::int32_t>(WholeNumber(*n))
                         : -1;
    }
    if (varType != nullptr) {
        *varType = Variant(kindNumber);
    }
    const Kind kind = static_cast<Kind>(kindNumber);

    int error = 0;
    std::size_t delivered = 0;
    if (kind == Kind::Text || kind == Kind::ByteArray) {
        std::size_t count = available;
        if (maxLen != nullptr) {
            const double limit = WholeNumber(maxLen->numeric().value_or(0));
            // A zero limit delivers an empty value. For a datagram object it also removes the
            // datagram and reports it as too long.
            if (limit == 0 || available == 0) {
                data = kind == Kind::Text ? Variant(std::string()) : Variant(Bytes{});
                if (isUdp()) {
                    DiscardDatagram();
                    RaiseWinsock(ws::WSAEMSGSIZE, "CEventSocket.RecvData");
                }
                return 0;
            }
            // The limit is capped before the cast so that a huge double still converts. With 10
            // bytes available and a limit of 4, count is 4: a stream keeps the other 6 for the
            // next read, a datagram taken this way loses them.
            count = std::min(available, static_cast<std::size_t>(std::min(limit, 2147483647.0)));
        } else if (available == 0) {
            data = kind == Kind::Text ? Variant(std::string()) : Variant(Bytes{});
            return 0;
        }
        std::string bytes = TakeBytes(count, take, error);
        delivered = bytes.size();
        if (kind == Kind::Text) {
            data = Variant(std::move(bytes));
        } else {
            data = Variant(Bytes(bytes.begin(), bytes.end()));
        }
    } else if (const std::size_t size = FixedKindSize(kind); size != 0) {
        // A fixed-size kind is read whole or not at all: with 3 bytes available for a 4-byte kind,
        // data stays unchanged and nothing is consumed.
        if (available < size) {
            return 0;
        }
        std::string bytes = TakeBytes(size, take, error);
        if (bytes.size() >= size) {
            data = ValueFromBytes(kind, bytes.data());
            delivered = size;
        }
    } else {
        Raise(errors::kUnsupportedKind, errors::kUnsupportedKindText, "CEventSocket.RecvData");
    }
    // Raised only after data has been assigned, so the caller of a cut datagram gets both the
    // leading bytes and the error.
    if (error != 0) {
        RaiseWinsock(error, "CEventSocket.RecvData");
    }
    return static_cast<std::int32_t>(delivered);
}

// For a stream, count must not exceed recvBuffer_.size(); RecvData ensures this. Socket errors
// come back through error, so that RecvData can store a partial result before raising.
std::string CEventSocket::TakeBytes(std::size_t count, bool take, int& error) {
    error = 0;
    if (!isUdp()) {
        if (take) {
            return recvBuffer_.take(count);
        }
        return std::string(recvBuffer_.data(), count);
    }
    std::string area(count, '\0');
    ws::SOCKADDR_IN from{};
    int fromLen = sizeof from;
    const int n =
        ws::recvfrom(socketHandle_, area.data(), static_cast<int>(count), take ? 0 : MSG_PEEK,
                     reinterpret_cast<ws::SOCKADDR*>(&from), &fromLen);
    // Counted before the result is examined, so a failed receive counts as taken too.
    if (take) {
        ++datagramsTaken_;
    }
    if (n == ws::SOCKET_ERROR) {
        error = ws::WSAGetLastError();
        if (error != ws::WSAEMSGSIZE) {
            return std::string();
        }
        // Too long for the area: the area is full, the rest of the datagram is lost.
        FillRemoteFromAddress(from);
        return area;
    }
    FillRemoteFromAddress(from);
    // The datagram may be shorter than the area; without the resize the caller would get trailing
    // zero bytes.
    area.resize(static_cast<std::size_t>(n));
    return area;
}

// Sends everything queued as one datagram. The host is resolved on each call, which blocks when
// remoteHost_ is a name.
void CEventSocket::SendBufferedDataUDP() {
    const HostAddress to = ResolveHostNow(remoteHost_);
    if (to.error != 0) {
        // Dropped so that these bytes do not become the front of the next datagram. An empty
        // remoteHost_ arrives here as WSAEAFNOSUPPORT.
        sendBuffer_.clear();
        if (to.error == ws::WSAEAFNOSUPPORT) {
            RaiseWinsock(to.error, "CEventSocket.SendBufferedDataUDP");
        }
        Raise(errors::kBadArgument, errors::kInvalidArgumentText,
              "CEventSocket.SendBufferedDataUDP");
    }
    // The queue is emptied before sendto, so a failed datagram is not sent again.
    const std::string datagram = sendBuffer_.takeAll();
    ws::SOCKADDR_IN address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(remotePort_));
    address.sin_addr.s_addr = to.address;
    if (ws::sendto(socketHandle_, datagram.data(), static_cast<int>(datagram.size()), 0,
                   reinterpret_cast<const ws::SOCKADDR*>(&address),
                   sizeof address) == ws::SOCKET_ERROR) {
        state_ = sckError;
        RaiseError(ws::WSAGetLastError(), "CEventSocket.SendBufferedDataUDP");
    }
}

// Returns 0 for a missing socket and a failed query as well as for nothing waiting. The cap keeps
// the cast from turning negative.
std::int32_t CEventSocket::PendingDatagramBytes() const {
    std::uint32_t n = 0;
    if (socketHandle_ == -1 ||
        ws::ioctlsocket(socketHandle_, static_cast<long>(FIONREAD), &n) == ws::SOCKET_ERROR) {
        return 0;
    }
    return static_cast<std::int32_t>(std::min<std::uint32_t>(n, 2147483647u));
}

void CEventSocket::DiscardDatagram() {
    // One byte is enough: a datagram socket drops whatever part of the datagram the receive did
    // not fetch.
    char byte;
    ws::recv(socketHandle_, &byte, 1, 0);
    ++datagramsTaken_;
}

void CEventSocket::FillRemoteFromAddress(const ws::SOCKADDR_IN& address) {
    // The port arrives in network byte order: bytes 0x1F 0x90 become 8080 on any host.
    remotePort_ = ntohs(address.sin_port);
    remoteHostIP_ = ws::inet_ntoa(address.sin_addr);
    // The old name need not belong to this sender. SendBufferedDataUDP resolves remoteHost_, not
    // remoteHostIP_, so the host must be set again before the next send.
    remoteHost_.clear();
}

} // namespace net
