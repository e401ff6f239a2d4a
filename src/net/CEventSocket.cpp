// The socket object as a TCP client: life cycle, properties, connecting, reading, writing
// and closing.
#include "CEventSocket.h"

#include "SocketError.h"
#include "ValueBytes.h"
#include "modEventSocket.h"
#include "platform/Winsock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace net {

using namespace modEventSocket;

// Failures leave this class in two ways. RaiseWinsock and Raise throw to whoever called;
// RaiseError reports through the onError event and then returns, so its caller must end the step
// itself.
void CEventSocket::RaiseWinsock(int code, const char* source) {
    throw SocketError(code, GetErrorDescription(code), source);
}

void CEventSocket::Raise(std::int32_t number, const char* description, const char* source) {
    throw SocketError(number, description, source);
}

CEventSocket::CEventSocket() {
    InitiateProcesses();
}

CEventSocket::~CEventSocket() {
    *alive_ = false;
    // An exception leaving a destructor would end the program, so both stages swallow theirs. They
    // are separate so that FinalizeProcesses runs even when closing failed.
    try {
        CancelLookups();
        // With isAcceptHandover_ set, the handle is neither closed nor unregistered here.
        if (!isAcceptHandover_) {
            DestroySocket();
        }
    } catch (...) {
        // A socket that cannot be closed is left to the system; the object goes regardless.
        if (socketHandle_ != -1) {
            // DestroySocket unregisters only after a successful close, so after a failed one the
            // entry is removed here; otherwise it would still lead to this destroyed object.
            UnregisterSocket(socketHandle_);
        }
    }
    try {
        FinalizeProcesses();
    } catch (...) {
    }
}

void CEventSocket::RaiseError(int code, const char* source) {
    ErrorEventArgs e;
    // Winsock codes lie around 10000 to 11000 and fit in 16 bits.
    e.Number = static_cast<std::int16_t>(code);
    e.Description = GetErrorDescription(code);
    e.Source = source;
    raise(onError, e);
    // The handler gets e before this test and can suppress the message by setting CancelDisplay.
    if (!e.CancelDisplay) {
        // The table text, not whatever the handler made of Description.
        ShowErrorMessage(GetErrorDescription(code), source);
    }
}

ws::LRESULT CEventSocket::WndProc(ws::HWND, std::uint32_t uMsg, ws::WPARAM wParam,
                                  ws::LPARAM lParam) {
    // Errors while handling a notification reach no caller: the step ends, what was done stays.
    try {
        // A look-up message carries its handle in wParam and the error in lParam; a socket message
        // packs both event and error into lParam.
        if (uMsg == kLookupMessage) {
            PostResolution(static_cast<ws::HANDLE>(wParam), ws::SelectError(lParam));
        } else if (uMsg == kSocketMessage) {
            PostSocket(ws::SelectEvent(lParam), ws::SelectError(lParam));
        }
    } catch (...) {
    }
    return 0;
}

void CEventSocket::SetRemotePort(std::int32_t lngPort) {
    // A TCP socket's target is fixed once it leaves sckClosed. A datagram socket may change it at
    // any time, for example between two sends.
    if (!isUdp() && state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.RemotePort");
    }
    if (lngPort < 0 || lngPort > 65535) {
        Raise(errors::kBadArgument, errors::kBadArgumentText, "CEventSocket.RemotePort");
    }
    remotePort_ = lngPort;
}

void CEventSocket::SetRemoteHost(const std::string& strHost) {
    if (!isUdp() && state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.RemoteHost");
    }
    remoteHost_ = strHost;
}

void CEventSocket::SetLocalPort(std::int32_t lngPort) {
    // Holds for datagram sockets too, unlike the remote port.
    if (state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.LocalPort");
    }
    if (lngPort < 0 || lngPort > 65535) {
        Raise(errors::kBadArgument, errors::kBadArgumentText, "CEventSocket.LocalPort");
    }
    localPort_ = lngPort;
}

void CEventSocket::SetProtocol(std::int32_t enmProtocol) {
    // SocketExists chooses the type of socket from this when it creates the handle, so it may not
    // change while the object is in use.
    if (state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.Protocol");
    }
    protocol_ = enmProtocol;
}

std::string CEventSocket::LocalIP() const {
    if (state_ == sckOpen || state_ == sckListening) {
        return localIP_;
    }
    // In other states the host's own address is looked up at each call, which can throw.
    return GetLocalIP();
}

std::int32_t CEventSocket::BytesReceived() const {
    // Datagrams stay in the system until they are read, so the system is asked; TCP bytes have
    // already been moved to recvBuffer_.
    if (isUdp()) {
        return PendingDatagramBytes();
    }
    return static_cast<std::int32_t>(recvBuffer_.size());
}

// Creates the handle on first need and returns true at once when there is one, so callers may call
// it before each use. A failed creation is reported through onError and gives false, but a failure
// in ProcessOptions throws.
bool CEventSocket::SocketExists() {
    if (socketHandle_ != -1) {
        return true;
    }
    ws::SOCKET s = isUdp() ? ws::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)
                           : ws::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == ws::INVALID_SOCKET) {
        state_ = sckError;
        RaiseError(ws::WSAGetLastError(), "CEventSocket.SocketExists");
        return false;
    }
    socketHandle_ = s;
    ProcessOptions();
    return RegisterSocket(s, this, true);
}

void CEventSocket::ProcessOptions() {
    int value = 0;
    int len = sizeof value;
    if (isUdp()) {
        int one = 1;
        // Lets datagrams go to broadcast addresses. The result is not checked, so a refusal here
        // does not stop the socket from being used.
        ws::setsockopt(socketHandle_, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<char*>(&one),
                       sizeof one);
        if (ws::getsockopt(socketHandle_, SOL_SOCKET, ws::SO_MAX_MSG_SIZE_,
                           reinterpret_cast<char*>(&value), &len) == ws::SOCKET_ERROR) {
            RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.ProcessOptions");
        }
        // One datagram is the unit in both directions, so the largest message size serves for
        // both; TCP below takes its two buffer sizes separately.
        recvChunkSize_ = sendChunkSize_ = value;
        return;
    }
    if (ws::getsockopt(socketHandle_, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&value),
                       &len) == ws::SOCKET_ERROR) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.ProcessOptions");
    }
    recvChunkSize_ = value;
    // getsockopt writes the length it used back into len, so it is set again before the second
    // call.
    len = sizeof value;
    if (ws::getsockopt(socketHandle_, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&value),
                       &len) == ws::SOCKET_ERROR) {
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.ProcessOptions");
    }
    sendChunkSize_ = value;
}

// Starts a connection; for TCP, success is reported later by onConnect. An omitted argument keeps
// the value set earlier. The host is stored before the port is checked, so a bad port throws with
// the new host already in place.
void CEventSocket::Connect(const std::optional<Variant>& remoteHost,
                           const std::optional<Variant>& remotePort) {
    if (state_ != sckClosed) {
        Raise(errors::kInvalidOperation, errors::kInvalidOperationText, "CEventSocket.Connect");
    }
    if (remoteHost) {
        std::optional<std::string> text = remoteHost->text();
        if (!text) {
            Raise(errors::kUnsupportedKind, errors::kUnsupportedKindText, "CEventSocket.Connect");
        }
        remoteHost_ = *text;
    }
    if (remotePort) {
        std::optional<double> n = remotePort->numeric();
        if (!n) {
            Raise(errors::kUnsupportedKind, errors::kUnsupportedKindText, "CEventSocket.Connect");
        }
        // The range is tested on the double, before the cast, because casting a value outside the
        // integer's range is undefined.
        const double port = WholeNumber(*n);
        // 0 is refused here, unlike the property setter.
        if (port < 1 || port > 65535) {
            Raise(errors::kBadArgument, errors::kBadArgumentText, "CEventSocket.Connect");
        }
        remotePort_ = static_cast<std::int32_t>(port);
    }
    if (!SocketExists()) {
        return;
    }
    if (isUdp()) {
        // A datagram socket has no connection to make: it is bound and open at once, and no
        // onConnect follows.
        if (BindInternal()) {
            state_ = sckOpen;
        }
        return;
    }
    std::uint32_t address = 0;
    // A numeric address connects within this call. For a name this is false, and PostResolution
    // calls ConnectToIP when the look-up ends.
    if (ResolveIfHostname(remoteHost_, address)) {
        ConnectToIP(address, 0);
    }
}

// True means that address is filled in now. False means either that a look-up is running or that
// it could not start, which has then already been reported; the caller does nothing more in both
// cases.
bool CEventSocket::ResolveIfHostname(const std::string& host, std::uint32_t& address) {
    const std::uint32_t numeric = ws::inet_addr(host.c_str());
    if (numeric != ws::INADDR_NONE_) {
        address = numeric;
        return true;
    }
    // PostResolution accepts a result only in this state.
    state_ = sckResolvingHost;
    try {
        // The look-up leaves its result in this buffer, so it must live until PostResolution has
        // read it or the look-up is cancelled.
        AllocateLookupBuffer();
    } catch (const std::bad_alloc&) {
        state_ = sckError;
        Raise(errors::kOutOfMemory, errors::kOutOfMemoryText, "CEventSocket.ResolveIfHostname");
    }
    const ws::HANDLE lookup = StartHostLookup(host, lookupBuffer_.get(), this);
    if (lookup != 0) {
        // The key is what PostResolution checks a finished look-up against.
        pendingLookups_[lookup] = true;
        return false;
    }
    FreeLookupBuffer();
    state_ = sckError;
    RaiseError(ws::WSAGetLastError(), "CEventSocket.ResolveIfHostname");
    return false;
}

void CEventSocket::PostResolution(ws::HANDLE lookup, int error) {
    // Drops results that come too late: CancelLookups empties pendingLookups_, so erase finds
    // nothing for a cancelled look-up.
    if (state_ != sckResolvingHost || pendingLookups_.erase(lookup) == 0) {
        return;
    }
    // A completed look-up's route is not needed any more.
    RemoveLookupRoute(lookup);
    if (error != 0) {
        FreeLookupBuffer();
        ConnectToIP(std::nullopt, error);
        return;
    }
    state_ = sckHostResolved;
    const auto* entry = reinterpret_cast<const ws::HOSTENT*>(lookupBuffer_.get());
    std::uint32_t address = 0;
    // Only the host's first address is used. The entry points into lookupBuffer_, so the address
    // is copied out before the buffer is freed.
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    FreeLookupBuffer();
    ConnectToIP(address, 0);
}

void CEventSocket::ConnectToIP(std::optional<std::uint32_t> address, int error) {
    if (error != 0 || !address) {
        state_ = sckError;
        RaiseError(error, "CEventSocket.ConnectToIP");
        return;
    }
    // The local side is bound before connecting; when that fails, no connection is tried.
    if (!BindInternal()) {
        return;
    }
    state_ = sckConnecting;
    ws::SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(remotePort_));
    to.sin_addr.s_addr = *address;
    if (ws::connect(socketHandle_, reinterpret_cast<const ws::SOCKADDR*>(&to), sizeof to) == 0) {
        return;
    }
    const int code = ws::WSAGetLastError();
    // The usual outcome for a non-blocking socket: the attempt goes on, and FD_CONNECT in
    // PostSocket completes it.
    if (code == ws::WSAEWOULDBLOCK) {
        return;
    }
    // This code is thrown instead of being reported through onError like the others.
    if (code == ws::WSAEADDRNOTAVAIL) {
        RaiseWinsock(code, "CEventSocket.ConnectToIP");
    }
    state_ = sckError;
    RaiseError(code, "CEventSocket.ConnectToIP");
}

// Handles one network notification. Each case first checks the state, because a notification may
// have been queued before the object was closed or changed state; one that no longer fits is
// ignored.
void CEventSocket::PostSocket(int kind, int error) {
    if (error != 0) {
        state_ = sckError;
        RaiseError(error, "CEventSocket.PostSocket");
        return;
    }
    switch (kind) {
    case ws::FD_READ:
        if (isUdp()) {
            if (state_ != sckOpen) {
                return;
            }
            // The counter shows whether the handler read the datagram: if it is 7 before and 7
            // after, nothing was taken and the datagram is discarded, so that the next one can be
            // reached.
            const std::uint64_t takenBefore = datagramsTaken_;
            const std::int32_t n = PendingDatagramBytes();
            // When raise returns false, the step ends without touching another member. With n at 0
            // no event is raised, but the discard below still runs.
            if (n > 0 && !raise(onDataArrival, n)) {
                return;
            }
            // A datagram the owner did not read is dropped; one it read is gone already.
            if (datagramsTaken_ == takenBefore) {
                DiscardDatagram();
            }
            return;
        }
        // The event gives all that is unread, not just the new part: 100 bytes left over and 50
        // arriving give 150. A read of 0, the peer's close, raises nothing.
        if (state_ == sckConnected && RecvDataToBuffer() > 0) {
            raise(onDataArrival, static_cast<std::int32_t>(recvBuffer_.size()));
        }
        return;
    case ws::FD_WRITE:
        // Resumes what SendBufferedData left behind when the network blocked.
        if (state_ == sckConnected && !sendBuffer_.empty()) {
            SendBufferedData();
        }
        return;
    case ws::FD_ACCEPT:
        if (state_ == sckListening) {
            PostAccept();
        }
        return;
    case ws::FD_CONNECT:
        if (state_ == sckConnecting) {
            ws::SOCKADDR_IN peer{};
            int len = sizeof peer;
            // If the peer's address cannot be read, the earlier values stay and the connection
            // still counts as made.
            if (ws::getpeername(socketHandle_, reinterpret_cast<ws::SOCKADDR*>(&peer), &len) == 0) {
                remotePort_ = ntohs(peer.sin_port);
                remoteHostIP_ = ws::inet_ntoa(peer.sin_addr);
            }
            // Set before the event, because a handler that sends at once needs ReadyToSend to find
            // sckConnected.
            state_ = sckConnected;
            raise(onConnect);
        }
        return;
    case ws::FD_CLOSE:
        if (state_ == sckConnected) {
            // The handle stays open and recvBuffer_ keeps its bytes until CloseSck. A second
            // notification no longer finds sckConnected, so the owner is told once.
            state_ = sckClosing;
            raise(onCloseSck);
        }
        return;
    default: return;
    }
}

std::int32_t CEventSocket::RecvDataToBuffer() {
    // Small traffic is read into a small area at once; only when that fills is the socket asked
    // how much more is waiting, which costs another system call. Either way one notification
    // takes everything the socket holds, up to the receive-buffer size, because the owner reads
    // each arrival as one message.
    const auto limit = [this] { return static_cast<std::size_t>(std::max(recvChunkSize_, 1)); };
    // At least one byte, so that a peer's close still reads as 0.
    std::size_t first = bulkReceive_ ? std::max<std::size_t>(waitingBytes(), 1) : kSmallReceive;
    // limit() is worked out anew at each use, because waitingBytes may just have raised
    // recvChunkSize_.
    first = std::min(first, limit());
    int n = receiveInto(first);
    // A first read that was not filled has emptied the socket. One shortened by the limit is not
    // followed by another, since the limit is already used up.
    if (!bulkReceive_ && n == static_cast<int>(first) && first == kSmallReceive) {
        const std::size_t waiting = waitingBytes();
        // Both reads together stay within the limit: with 1000 read, a limit of 8000 and 9000
        // waiting, 7000 more are taken. The inner min keeps the unsigned difference from wrapping.
        const std::size_t more = std::min(waiting, limit() - std::min(limit(), first));
        if (more > 0) {
            const int m = receiveInto(more);
            if (m != ws::SOCKET_ERROR) {
                n += m;
            } else if (ws::WSAGetLastError() != ws::WSAEWOULDBLOCK) {
                n = m;
            }
        }
    }
    if (n == ws::SOCKET_ERROR) {
        state_ = sckError;
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.RecvDataToBuffer");
    }
    // Remembered for the next notification: after a large read the waiting size is asked first and
    // a single read suffices; a small one returns to the small area.
    bulkReceive_ = n > 0 && static_cast<std::size_t>(n) >= kSmallReceive;
    return n;
}

std::size_t CEventSocket::waitingBytes() {
    std::uint32_t waiting = 0;
    if (ws::ioctlsocket(socketHandle_, static_cast<long>(FIONREAD), &waiting) != 0) {
        // A failed query counts as nothing waiting: a bulk read then asks for one byte, and a
        // second read is left out.
        return 0;
    }
    if (waiting > static_cast<std::uint32_t>(recvChunkSize_)) {
        // As on the sending side: a busy connection's receive buffer has grown since creation.
        refreshChunkSize(SO_RCVBUF, recvChunkSize_);
    }
    return waiting;
}

int CEventSocket::receiveInto(std::size_t chunk) {
    // Straight into the buffer: copying from a separate receive area cost more than the
    // receive call itself.
    char* tail = recvBuffer_.extend(chunk);
    const int n = ws::recv(socketHandle_, tail, static_cast<int>(chunk), 0);
    // Gives back the unfilled part: of a chunk of 4096 with 100 received, 3996 go. An error is -1
    // and counts as 0, so the whole chunk goes and the buffer is as before.
    recvBuffer_.dropBack(chunk - static_cast<std::size_t>(std::max(n, 0)));
    return n;
}

// Only ever raises chunkSize; a failed query or a smaller answer leaves it alone.
void CEventSocket::refreshChunkSize(int option, std::int32_t& chunkSize) {
    int size = 0;
    int len = sizeof size;
    if (ws::getsockopt(socketHandle_, SOL_SOCKET, option, reinterpret_cast<char*>(&size), &len) ==
            0 &&
        size > chunkSize) {
        chunkSize = size;
    }
}

// A datagram socket is created and bound by its first send, so it needs no Connect. TCP must
// already be connected, otherwise this throws. False means that the failure was handled below and
// the send is to be dropped.
bool CEventSocket::ReadyToSend() {
    if (isUdp()) {
        if (!SocketExists() || !BindInternal()) {
            return false;
        }
        state_ = sckOpen;
    } else if (state_ != sckConnected) {
        Raise(errors::kWrongState, errors::kWrongStateText, "CEventSocket.SendData");
    }
    return true;
}

void CEventSocket::SendData(const Variant& data) {
    if (!ReadyToSend()) {
        return;
    }
    std::optional<std::string> bytes = ValueToBytes(data);
    if (!bytes) {
        Raise(errors::kUnsupportedKind, errors::kUnsupportedKindText, "CEventSocket.SendData");
    }
    QueueBytes(std::move(*bytes));
}

// Moves a string's bytes into the queue instead of copying them; values of other kinds are
// converted by the other overload.
void CEventSocket::SendData(Variant&& data) {
    if (!data.is<std::string>()) {
        SendData(static_cast<const Variant&>(data));
        return;
    }
    if (!ReadyToSend()) {
        return;
    }
    // Moved only after ReadyToSend, so the caller's data is intact if that throws.
    QueueBytes(std::move(data.get<std::string>()));
}

void CEventSocket::QueueBytes(std::string&& bytes) {
    // Empty data sends nothing and raises no event, not even onSendComplete.
    if (bytes.empty()) {
        return;
    }
    // Must be read before the append, which makes the buffer non-empty.
    const bool wasEmpty = sendBuffer_.empty();
    sendBuffer_.append(std::move(bytes));
    if (!wasEmpty) {
        // Earlier bytes wait for a write notification; these follow them.
        return;
    }
    if (isUdp()) {
        SendBufferedDataUDP();
    } else {
        SendBufferedData();
    }
}

void CEventSocket::SendBufferedData() {
    std::int64_t sent = 0;
    if (sendBuffer_.size() > static_cast<std::size_t>(sendChunkSize_)) {
        // The system grows a busy connection's send buffer far beyond the size it reports at
        // creation; blocks of the size it has now take far fewer calls for the same bytes.
        refreshChunkSize(SO_SNDBUF, sendChunkSize_);
    }
    // Sends blocks until the buffer is empty or the network blocks. With 20000 bytes and a chunk
    // of 8192 the blocks are 8192, 8192 and 3616; then onSendProgress gets 20000 and 0, and
    // onSendComplete follows.
    while (!sendBuffer_.empty()) {
        const std::size_t waiting = sendBuffer_.size();
        const std::size_t block = sendChunkSize_ > 0
                                      ? std::min(waiting, static_cast<std::size_t>(sendChunkSize_))
                                      : waiting;
        const int n = ws::send(socketHandle_, sendBuffer_.data(), static_cast<int>(block), 0);
        if (n == ws::SOCKET_ERROR) {
            const int code = ws::WSAGetLastError();
            if (code == ws::WSAEWOULDBLOCK) {
                // The rest stays queued for FD_WRITE. Progress is raised only if this call sent
                // something.
                if (sent >= 1) {
                    raise(onSendProgress, static_cast<std::int32_t>(sent),
                          static_cast<std::int32_t>(sendBuffer_.size()));
                }
                return;
            }
            state_ = sckError;
            RaiseError(code, "CEventSocket.SendBufferedData");
            return;
        }
        sent += n;
        // Compared with all that was waiting, not with the block, so only the send that empties
        // the buffer ends the loop here.
        if (static_cast<std::size_t>(n) >= waiting) {
            // Emptied before the events, so that a SendData from a handler finds an empty buffer
            // and sends at once.
            sendBuffer_.clear();
            if (!raise(onSendProgress, static_cast<std::int32_t>(sent), std::int32_t{0})) {
                return;
            }
            sent = 0;
            // Whatever the handlers queued found the buffer empty and was drained by its own
            // SendData, up to the network blocking: another send here would only fail again.
            raise(onSendComplete);
            return;
        } else {
            // Only the accepted bytes leave the queue; send may take fewer than the block.
            sendBuffer_.consume(static_cast<std::size_t>(n));
        }
    }
}

std::int32_t CEventSocket::GetData(std::string& text) {
    // The caller's text goes in and comes back out, so that a read that delivers nothing
    // (a datagram object with nothing waiting) leaves it as it was, even when it raises.
    struct Lend {
        std::string& text;
        Variant v;
        // Runs on a normal return and on an exception alike, which is how the text gets back to
        // the caller in both cases.
        ~Lend() {
            if (v.is<std::string>()) {
                text = std::move(v.get<std::string>());
            }
        }
    } lend{text, Variant(std::move(text))};
    return GetData(lend.v);
}

// Returns the object to sckClosed for another Connect and raises no onCloseSck. Remote host,
// remote port and local port are kept. If the close fails, DestroySocket throws and the buffers
// are not cleared.
void CEventSocket::CloseSck() {
    if (socketHandle_ == -1) {
        return;
    }
    state_ = sckClosing;
    CancelLookups();
    DestroySocket();
    boundPort_ = 0;
    remoteHostIP_.clear();
    recvBuffer_.clear();
    sendBuffer_.clear();
    // ProcessOptions fills these again for the next handle.
    sendChunkSize_ = recvChunkSize_ = 0;
    bulkReceive_ = false;
    state_ = sckClosed;
}

void CEventSocket::DestroySocket() {
    if (socketHandle_ == -1) {
        return;
    }
    if (ws::closesocket(socketHandle_) == ws::SOCKET_ERROR) {
        state_ = sckError;
        RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.DestroySocket");
    }
    // Handle and registration go only after the close succeeded; clearing the handle makes a
    // repeated call harmless.
    UnregisterSocket(socketHandle_);
    socketHandle_ = -1;
}

void CEventSocket::CancelLookups() {
    for (const auto& [lookup, unused] : pendingLookups_) {
        ws::WSACancelAsyncRequest(lookup);
        RemoveLookupRoute(lookup);
    }
    pendingLookups_.clear();
    // Freed last, after each look-up that could still write into it has been cancelled.
    FreeLookupBuffer();
}

void CEventSocket::AllocateLookupBuffer() {
    lookupBuffer_ = std::make_unique<char[]>(kLookupAreaSize);
}

void CEventSocket::FreeLookupBuffer() {
    lookupBuffer_.reset();
}

std::string GetLocalHostName() {
    char name[256] = {};
    if (ws::gethostname(name, sizeof name) == ws::SOCKET_ERROR) {
        CEventSocket::RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.GetLocalHostName");
    }
    return std::string(name);
}

std::string GetLocalIP() {
    const std::string name = GetLocalHostName();
    ws::HOSTENT* entry = ws::gethostbyname(name.c_str());
    // A host without addresses counts as a failure too.
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
        CEventSocket::RaiseWinsock(ws::WSAGetLastError(), "CEventSocket.GetLocalIP");
    }
    ::in_addr address{};
    // The entry belongs to the library and a later look-up may overwrite it, so the four bytes of
    // the first IPv4 address are copied.
    std::memcpy(&address.s_addr, entry->h_addr_list[0], 4);
    return ws::inet_ntoa(address);
}

} // namespace net
