// The socket object's server side: binding, listening, and taking over accepted connections.
#include "CEventSocket.h"

#include "SocketError.h"
#include "modEventSocket.h"
#include "platform/Winsock.h"

#include <arpa/inet.h>
#include <cstring>

namespace net {

using namespace modEventSocket;

namespace {
constexpr int kBacklog = 5;
}

void CEventSocket::Bind(const std::optional<Variant>& localPort,
                        const std::optional<Variant>& localIP) {
    if (state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.Bind");
    }
    if (BindInternal(localPort, localIP)) {
        state_ = sckOpen;
    }
}

bool CEventSocket::BindInternal(const std::optional<Variant>& localPort,
                                const std::optional<Variant>& localIP) {
    if (state_ == sckOpen) {
        return true;
    }
    std::int32_t port = localPort_;
    if (localPort) {
        std::optional<double> n = localPort->numeric();
        if (!n) {
            Raise(errors::kUnsupportedKind, errors::kUnsupportedKindText,
                  "CEventSocket.BindInternal");
        }
        const double whole = WholeNumber(*n);
        if (whole < 0 || whole > 65535) {
            Raise(errors::kBadArgument, errors::kBadArgumentText, "CEventSocket.BindInternal");
        }
        port = static_cast<std::int32_t>(whole);
    }
    std::string addressText;
    if (localIP) {
        addressText = localIP->text().value_or(std::string());
    }
    if (addressText.empty()) {
        addressText = GetLocalIP();
    }
    const HostAddress local = ResolveHostNow(addressText);
    if (local.error != 0) {
        Raise(errors::kBadArgument, errors::kInvalidArgumentText, "CEventSocket.BindInternal");
    }
    if (!SocketExists()) {
        return false;
    }
    // Always the wildcard address: a listener takes connections on every interface, and a
    // client leaves by whatever interface the route picks.
    ws::SOCKADDR_IN any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(static_cast<std::uint16_t>(port));
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    if (ws::bind(socketHandle_, reinterpret_cast<const ws::SOCKADDR*>(&any), sizeof any) ==
        ws::SOCKET_ERROR) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.BindInternal");
    }
    localIP_ = local.dotted;
    if (port != 0) {
        localPort_ = port;
        return true;
    }
    const std::int32_t chosen = GetBoundPort(socketHandle_);
    if (chosen == -1) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.BindInternal");
    }
    boundPort_ = chosen;
    return true;
}

CEventSocket::HostAddress CEventSocket::ResolveHostNow(const std::string& host) {
    if (host.empty()) {
        return HostAddress{0, ws::WSAEAFNOSUPPORT, std::string()};
    }
    const std::uint32_t numeric = ws::inet_addr(host.c_str());
    if (numeric != ws::INADDR_NONE_) {
        return HostAddress{numeric, 0, host};
    }
    ws::HOSTENT* entry = ws::gethostbyname(host.c_str());
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
        return HostAddress{0, ws::WSAGetLastError(), std::string()};
    }
    ::in_addr address{};
    std::memcpy(&address.s_addr, entry->h_addr_list[0], 4);
    return HostAddress{address.s_addr, 0, ws::inet_ntoa(address)};
}

std::int32_t CEventSocket::GetBoundPort(ws::SOCKET socket) {
    ws::SOCKADDR_IN local{};
    int len = sizeof local;
    if (ws::getsockname(socket, reinterpret_cast<ws::SOCKADDR*>(&local), &len) ==
        ws::SOCKET_ERROR) {
        return -1;
    }
    return ntohs(local.sin_port);
}

bool CEventSocket::FillRemoteFromPeer(ws::SOCKET socket) {
    ws::SOCKADDR_IN peer{};
    int len = sizeof peer;
    remoteHost_.clear();
    if (ws::getpeername(socket, reinterpret_cast<ws::SOCKADDR*>(&peer), &len) == ws::SOCKET_ERROR) {
        remotePort_ = 0;
        remoteHostIP_.clear();
        return false;
    }
    remotePort_ = ntohs(peer.sin_port);
    remoteHostIP_ = ws::inet_ntoa(peer.sin_addr);
    return true;
}

void CEventSocket::Listen() {
    if (state_ != sckClosed && state_ != sckOpen) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.Listen");
    }
    if (!SocketExists() || !BindInternal()) {
        return;
    }
    if (ws::listen(socketHandle_, kBacklog) == ws::SOCKET_ERROR) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.Listen");
    }
    state_ = sckListening;
}

namespace {

// Closes a waiting connection that no Accept took, together with its hand-over object.
void dropRequest(ws::SOCKET request) {
    ws::closesocket(request);
    UnregisterSocket(request);
    UnregisterAccept(request);
}

} // namespace

void CEventSocket::PostAccept() {
    ws::SOCKADDR_IN from{};
    int len = sizeof from;
    const ws::SOCKET request =
        ws::accept(socketHandle_, reinterpret_cast<ws::SOCKADDR*>(&from), &len);
    if (request == ws::INVALID_SOCKET) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.PostSocket");
    }
    try {
        RegisterAccept(request);
    } catch (...) {
        dropRequest(request);
        throw;
    }
    std::shared_ptr<bool> alive = alive_;
    try {
        const std::int32_t savedPort = remotePort_;
        const std::string savedIP = remoteHostIP_;
        const std::string savedHost = remoteHost_;
        FillRemoteFromPeer(request);
        raise(onConnectionRequest, static_cast<std::int32_t>(request));
        if (*alive && state_ == sckListening) {
            remotePort_ = savedPort;
            remoteHostIP_ = savedIP;
            remoteHost_ = savedHost;
        }
    } catch (...) {
        if (IsAcceptRegistered(request)) {
            dropRequest(request);
        }
        throw;
    }
    // A request id is only good inside the handler: what was not accepted is closed.
    if (IsAcceptRegistered(request)) {
        dropRequest(request);
    }
}

void CEventSocket::Accept(std::int32_t requestID) {
    if (state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.Accept");
    }
    // A failed bind leaves its socket in sckClosed; it is ours to close, not to forget.
    DestroySocket();
    protocol_ = sckTCPProtocol;
    if (!IsAcceptRegistered(requestID)) {
        if (IsHandoverInProgress(requestID) && !IsSocketRegistered(requestID)) {
            // The service hands a freshly accepted socket to its hand-over object.
            socketHandle_ = requestID;
            ProcessOptions();
            isAcceptHandover_ = true;
            state_ = sckConnected;
            RegisterSocket(requestID, this, false);
            return;
        }
        // Another object's socket, or an id that no ConnectionRequest handed out (any more):
        // take nothing over and close nothing.
        socketHandle_ = -1;
        state_ = sckClosed;
        Raise(errors::kWrongState, errors::kWrongStateText, "CEventSocket.Accept");
    }

    // The hand-over object stays alive until this call ends.
    std::unique_ptr<CEventSocket> holder = UnregisterAccept(requestID);
    socketHandle_ = requestID;
    try {
        ProcessOptions();
        ws::SOCKADDR_IN local{};
        int len = sizeof local;
        if (ws::getsockname(requestID, reinterpret_cast<ws::SOCKADDR*>(&local), &len) ==
            ws::SOCKET_ERROR) {
            RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.Accept");
        }
        boundPort_ = ntohs(local.sin_port);
        localIP_ = ws::inet_ntoa(local.sin_addr);
    } catch (...) {
        // The hand-over object goes now: close the connection and its route with it, so that
        // no notification can reach an object that no longer exists.
        ws::closesocket(requestID);
        UnregisterSocket(requestID);
        socketHandle_ = -1;
        boundPort_ = 0;
        localIP_.clear();
        recvChunkSize_ = sendChunkSize_ = 0;
        state_ = sckClosed;
        throw;
    }
    FillRemoteFromPeer(requestID);
    state_ = sckConnected;
    if (!holder->recvBuffer_.empty()) {
        recvBuffer_.append(holder->recvBuffer_.takeAll());
    }
    RepointSocketRoute(requestID, this);
    if (!recvBuffer_.empty() &&
        !raise(onDataArrival, static_cast<std::int32_t>(recvBuffer_.size()))) {
        return;
    }
    // A DataArrival handler may have closed the connection already (or run into an error):
    // the peer's close then belongs to a connection the owner is done with.
    if (holder->state_ == sckClosing && socketHandle_ == requestID && state_ == sckConnected) {
        state_ = sckClosing;
        raise(onCloseSck);
    }
}

} // namespace net
