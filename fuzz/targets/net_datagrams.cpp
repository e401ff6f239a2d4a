// The socket object's typed reads in datagram mode: a plain UDP socket sends the first bytes
// of the input as one datagram to a UDP object on loopback, and inside its DataArrival the
// rest of the input makes reads (two bytes each, ReadArguments.h). What a read delivers must
// be the front of the datagram; a peek keeps it waiting and a take removes it whole; a read
// shorter than the datagram reports "Message too long" after delivering; a refused read leaves
// it. After the event the object drops what is left, so nothing waits for the next input.

#include "CEventSocket.h"
#include "FuzzCheck.h"
#include "ReadArguments.h"
#include "SocketError.h"

#include "platform/EventLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

constexpr std::int32_t kMessageTooLong = 10040;

struct Datagrams {
    net::CEventSocket socket;
    int sender = ::socket(AF_INET, SOCK_DGRAM, 0);

    Datagrams() {
        socket.SetProtocol(net::sckUDPProtocol);
        socket.Bind(net::Variant(std::int32_t{0}), net::Variant("127.0.0.1"));
    }

    bool send(const std::string& datagram) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<std::uint16_t>(socket.LocalPort()));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::sendto(sender, datagram.data(), datagram.size(), 0,
                        reinterpret_cast<const sockaddr*>(&to),
                        sizeof to) == static_cast<ssize_t>(datagram.size());
    }
};

// waiting: whether the datagram is still there to be read.
void oneRead(net::CEventSocket& socket, const std::string& datagram, bool& waiting, std::uint8_t a,
             std::uint8_t b) {
    fuzz::ReadArguments r = fuzz::readArguments(a, b);
    const net::Variant before = r.data;
    FUZZ_CHECK(socket.BytesReceived() ==
               (waiting ? static_cast<std::int32_t>(datagram.size()) : 0));
    std::int32_t delivered = 0;
    std::int32_t error = 0;
    try {
        delivered = r.take ? socket.GetData(r.data, r.passType ? &r.varType : nullptr,
                                            r.passMax ? &r.maxLen : nullptr)
                           : socket.PeekData(r.data, r.passType ? &r.varType : nullptr,
                                             r.passMax ? &r.maxLen : nullptr);
    } catch (const net::SocketError& e) {
        error = e.number();
    }
    const bool stillWaiting = socket.BytesReceived() != 0;
    if (!waiting) {
        // Nothing to read: the call returns at once and the variable keeps its value.
        FUZZ_CHECK(error == 0 && delivered == 0 && r.data == before && !stillWaiting);
        return;
    }
    FUZZ_CHECK(error == 0 || error == 40014 || error == 40018 || error == kMessageTooLong);
    if (error == 40014 || error == 40018) {
        FUZZ_CHECK(stillWaiting && r.data == before);
        return;
    }
    if (error == 0 && delivered == 0) {
        // A fixed-size kind longer than the datagram: nothing happens.
        FUZZ_CHECK(r.data == before && stillWaiting);
        return;
    }
    const std::string got = fuzz::bytesOf(r.data);
    FUZZ_CHECK(datagram.starts_with(got));
    if (error == kMessageTooLong) {
        // Cut short: a take loses the rest, a peek keeps the datagram; a maxLen of 0 drops it.
        FUZZ_CHECK(got.size() < datagram.size());
        FUZZ_CHECK(!stillWaiting || (!r.take && !got.empty()));
    } else {
        FUZZ_CHECK(static_cast<std::size_t>(delivered) == got.size());
        FUZZ_CHECK(got.size() == datagram.size());
        FUZZ_CHECK(stillWaiting == !r.take);
    }
    waiting = stillWaiting;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: the socket service must outlive its objects.
    static Datagrams& d = *new Datagrams;
    if (size < 2) {
        return 0;
    }
    const std::size_t length = std::min<std::size_t>(std::max<std::uint8_t>(data[0], 1), size - 1);
    const std::string datagram(reinterpret_cast<const char*>(data) + 1, length);
    bool arrived = false;
    d.socket.onDataArrival = [&](std::int32_t bytes) {
        arrived = true;
        FUZZ_CHECK(bytes == static_cast<std::int32_t>(datagram.size()));
        bool waiting = true;
        for (std::size_t at = 1 + length; at + 1 < size; at += 2) {
            oneRead(d.socket, datagram, waiting, data[at], data[at + 1]);
        }
    };
    FUZZ_CHECK(d.send(datagram));
    FUZZ_CHECK(ws::PumpUntil([&] { return arrived; }, 2000));
    d.socket.onDataArrival = nullptr;
    FUZZ_CHECK(d.socket.BytesReceived() == 0);
    return 0;
}
