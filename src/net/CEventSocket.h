// The program's socket: one object per socket, driven entirely by notifications. The owner
// sets properties, calls methods and reacts to the events, which are raised synchronously.
#pragma once

#include "ByteBuffer.h"
#include "ErrorEventArgs.h"
#include "Variant.h"
#include "platform/WinsockTypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace net {

enum SocketState : std::int32_t {
    sckClosed = 0,
    sckOpen = 1,
    sckListening = 2,
    sckResolvingHost = 4,
    sckHostResolved = 5,
    sckConnecting = 6,
    sckConnected = 7,
    sckClosing = 8,
    sckError = 9,
};

enum SocketProtocol : std::int32_t {
    sckTCPProtocol = 0,
    sckUDPProtocol = 1,
};

// Local machine facts the object reports; errors carry the object's sources.
std::string GetLocalHostName();
std::string GetLocalIP();

class CEventSocket {
public:
    CEventSocket();
    ~CEventSocket();
    CEventSocket(const CEventSocket&) = delete;
    CEventSocket& operator=(const CEventSocket&) = delete;

    // Events. A handler may call the object again, including CloseSck.
    std::function<void()> onConnect;
    std::function<void(std::int32_t bytesTotal)> onDataArrival;
    std::function<void()> onCloseSck;
    std::function<void(std::int32_t requestID)> onConnectionRequest;
    std::function<void(ErrorEventArgs&)> onError;
    std::function<void(std::int32_t bytesSent, std::int32_t bytesRemaining)> onSendProgress;
    std::function<void()> onSendComplete;

    // Entry point of the notification service.
    ws::LRESULT WndProc(ws::HWND hwnd, std::uint32_t uMsg, ws::WPARAM wParam, ws::LPARAM lParam);

    std::int32_t RemotePort() const { return remotePort_; }
    void SetRemotePort(std::int32_t lngPort);
    const std::string& RemoteHost() const { return remoteHost_; }
    void SetRemoteHost(const std::string& strHost);
    const std::string& RemoteHostIP() const { return remoteHostIP_; }
    std::int32_t LocalPort() const { return boundPort_ != 0 ? boundPort_ : localPort_; }
    void SetLocalPort(std::int32_t lngPort);
    std::int32_t state() const { return state_; }
    std::string LocalHostName() const { return GetLocalHostName(); }
    std::string LocalIP() const;
    std::int32_t BytesReceived() const;
    // Bytes handed to SendData that the socket has not yet taken.
    std::size_t BytesQueued() const { return sendBuffer_.size(); }
    std::int32_t SocketHandle() const { return socketHandle_; }
    const std::string& tag() const { return tag_; }
    void setTag(const std::string& strTag) { tag_ = strTag; }
    std::int32_t Protocol() const { return protocol_; }
    void SetProtocol(std::int32_t enmProtocol);

    void CloseSck();
    void Connect(const std::optional<Variant>& remoteHost = std::nullopt,
                 const std::optional<Variant>& remotePort = std::nullopt);
    void Bind(const std::optional<Variant>& localPort = std::nullopt,
              const std::optional<Variant>& localIP = std::nullopt);
    void SendData(const Variant& data);
    // A temporary's text is queued without a copy.
    void SendData(Variant&& data);
    // varType and maxLen are optional (nullptr) and written back when given.
    std::int32_t GetData(Variant& data, Variant* varType = nullptr, Variant* maxLen = nullptr);
    std::int32_t PeekData(Variant& data, Variant* varType = nullptr, Variant* maxLen = nullptr);
    // The whole buffer as text, the form the program reads with.
    std::int32_t GetData(std::string& text);
    void Listen();
    void Accept(std::int32_t requestID);

    bool IsAcceptHandover() const { return isAcceptHandover_; }

    // Raises the socket layer's own error numbers and Winsock codes.
    [[noreturn]] static void RaiseWinsock(int code, const char* source);
    [[noreturn]] static void Raise(std::int32_t number, const char* description,
                                   const char* source);

private:
    bool isUdp() const { return protocol_ == sckUDPProtocol; }

    bool SocketExists();
    void ProcessOptions();
    bool ResolveIfHostname(const std::string& host, std::uint32_t& address);
    void PostResolution(ws::HANDLE lookup, int error);
    void ConnectToIP(std::optional<std::uint32_t> address, int error);
    void PostSocket(int kind, int error);
    void PostAccept();
    std::int32_t RecvDataToBuffer();
    // Bytes the socket holds unread (0 when it cannot tell).
    std::size_t waitingBytes();
    // One receive call of at most chunk bytes, straight onto the end of the receive buffer.
    int receiveInto(std::size_t chunk);
    // Raises chunkSize to the socket's buffer size (option) when that has grown.
    void refreshChunkSize(int option, std::int32_t& chunkSize);
    // Whether the object may send now; a datagram object gets its socket and binding first.
    bool ReadyToSend();
    void QueueBytes(std::string&& bytes);
    void SendBufferedData();
    void SendBufferedDataUDP();
    void DestroySocket();
    void CancelLookups();
    void AllocateLookupBuffer();
    void FreeLookupBuffer();
    bool BindInternal(const std::optional<Variant>& localPort = std::nullopt,
                      const std::optional<Variant>& localIP = std::nullopt);
    struct HostAddress {
        std::uint32_t address = 0; // network order
        int error = 0;
        std::string dotted;
    };
    // Blocking when host is a name.
    static HostAddress ResolveHostNow(const std::string& host);
    static std::int32_t GetBoundPort(ws::SOCKET socket);
    bool FillRemoteFromPeer(ws::SOCKET socket);
    void FillRemoteFromAddress(const ws::SOCKADDR_IN& address);
    std::int32_t PendingDatagramBytes() const;
    void DiscardDatagram();
    std::int32_t ReadChecked(Variant& data, bool take, Variant* varType, Variant* maxLen,
                             const char* source);
    std::int32_t RecvData(Variant& data, bool take, Variant* varType, Variant* maxLen);
    std::string TakeBytes(std::size_t count, bool take, int& error);

    // The error-event routine; the caller has already set the state.
    void RaiseError(int code, const char* source);
    // Raises an event and tells whether the object still exists afterwards.
    template <class Handler, class... Args> bool raise(const Handler& handler, Args&&... args);

    std::int32_t socketHandle_ = -1;
    std::int32_t state_ = sckClosed;
    std::string tag_;
    std::string remoteHost_;
    std::int32_t remotePort_ = 0;
    std::string remoteHostIP_;
    std::int32_t localPort_ = 0;
    std::int32_t boundPort_ = 0;
    std::string localIP_;
    std::int32_t protocol_ = sckTCPProtocol;
    std::unique_ptr<char[]> lookupBuffer_;
    std::int32_t sendChunkSize_ = 0;
    std::int32_t recvChunkSize_ = 0;
    ByteBuffer sendBuffer_;
    ByteBuffer recvBuffer_;
    // Whether the last receive took a small area's worth or more, so that the next one asks
    // first how much is waiting.
    static constexpr std::size_t kSmallReceive = 4096;
    bool bulkReceive_ = false;
    // Datagrams the owner has taken; tells whether a DataArrival handler read its datagram.
    std::uint64_t datagramsTaken_ = 0;
    bool isAcceptHandover_ = false;
    std::map<ws::HANDLE, bool> pendingLookups_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

template <class Handler, class... Args>
bool CEventSocket::raise(const Handler& handler, Args&&... args) {
    std::shared_ptr<bool> alive = alive_;
    if (handler) {
        // A copy: the handler may replace itself while it runs.
        Handler call = handler;
        call(std::forward<Args>(args)...);
    }
    return *alive;
}

} // namespace net
