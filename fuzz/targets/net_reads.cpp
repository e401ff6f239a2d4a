// The socket object's typed reads on a real loopback connection: a peer sends the first bytes
// of the input, then every two further bytes are one GetData or PeekData with a chosen kind of
// variable, varType and maxLen. Whatever each read delivers must be the front of what is
// buffered (text and arrays) or the value those bytes encode (fixed-size kinds); a peek leaves
// the buffer as it was, a take removes exactly what it delivered, and a refused read removes
// nothing. ReadArguments.h tells how two bytes make a read.

#include "CEventSocket.h"
#include "ConnectObject.h"
#include "FuzzCheck.h"
#include "ReadArguments.h"
#include "SocketError.h"
#include "StreamBytes.h"
#include "TcpListener.h"
#include "ValueBytes.h"

#include "platform/EventLoop.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace {

struct Link {
    support::TcpListener listener;
    net::CEventSocket socket;
    int peer = -1;

    void ensure() {
        if (socket.state() != net::sckConnected) {
            support::closeWithReset(peer);
            peer = fuzz::connectObject(socket, listener);
        }
    }
};

void oneRead(net::CEventSocket& socket, std::string& model, std::uint8_t a, std::uint8_t b) {
    fuzz::ReadArguments r = fuzz::readArguments(a, b);
    const bool take = r.take;
    net::Variant& data = r.data;
    const bool dataWasEmpty = data.isEmpty();
    const net::Kind dataKind = data.kind();
    net::Variant& varType = r.varType;
    net::Variant& maxLen = r.maxLen;
    const bool passType = r.passType;
    const bool passMax = r.passMax;
    const std::size_t available = model.size();

    std::int32_t delivered = 0;
    try {
        delivered =
            take
                ? socket.GetData(data, passType ? &varType : nullptr, passMax ? &maxLen : nullptr)
                : socket.PeekData(data, passType ? &varType : nullptr, passMax ? &maxLen : nullptr);
    } catch (const net::SocketError& e) {
        // Refused: a negative length or a kind that cannot be read; the bytes stay.
        FUZZ_CHECK(e.number() == 40014 || e.number() == 40018);
        FUZZ_CHECK(socket.BytesReceived() == static_cast<std::int32_t>(available));
        return;
    }
    FUZZ_CHECK(delivered >= 0 && static_cast<std::size_t>(delivered) <= available);
    const std::string front = model.substr(0, static_cast<std::size_t>(delivered));
    const net::Kind kind = data.kind();
    if (!dataWasEmpty) {
        FUZZ_CHECK(kind == dataKind); // a variable keeps its kind
    }
    if (passType) {
        FUZZ_CHECK(varType.is<std::int32_t>());
    }
    if (kind == net::Kind::Text || kind == net::Kind::ByteArray) {
        FUZZ_CHECK(fuzz::bytesOf(data) == front);
    } else if (delivered != 0) {
        FUZZ_CHECK(static_cast<std::size_t>(delivered) == net::FixedKindSize(kind));
        FUZZ_CHECK(fuzz::bytesOf(data) == front);
    } else {
        // Too few bytes for the kind: the variable is as it was.
        FUZZ_CHECK(net::FixedKindSize(kind) > available || dataWasEmpty);
    }
    if (take) {
        model.erase(0, static_cast<std::size_t>(delivered));
    }
    FUZZ_CHECK(socket.BytesReceived() == static_cast<std::int32_t>(model.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Never destroyed: the socket service must outlive its objects.
    static Link& link = *new Link;
    if (size == 0) {
        return 0;
    }
    link.ensure();
    FUZZ_CHECK(link.peer >= 0);
    const std::size_t length = std::min<std::size_t>(data[0], size - 1);
    std::string model(reinterpret_cast<const char*>(data) + 1, length);
    FUZZ_CHECK(support::sendAll(link.peer, model, 2000));
    FUZZ_CHECK(ws::PumpUntil(
        [&] { return link.socket.BytesReceived() == static_cast<std::int32_t>(model.size()); },
        2000));

    for (std::size_t at = 1 + length; at + 1 < size; at += 2) {
        oneRead(link.socket, model, data[at], data[at + 1]);
    }
    std::string rest;
    link.socket.GetData(rest);
    FUZZ_CHECK(rest == model);
    return 0;
}
