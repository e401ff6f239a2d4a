// The socket object's typed reads on a real loopback connection: a peer sends the first bytes
// of the input, then every two further bytes are one GetData or PeekData with a chosen kind of
// variable, varType and maxLen. Whatever each read delivers must be the front of what is
// buffered (text and arrays) or the value those bytes encode (fixed-size kinds); a peek leaves
// the buffer as it was, a take removes exactly what it delivered, and a refused read removes
// nothing. A read is two bytes: a = take (bit 0), the variable (bits 1-4), a small maxLen (bits
// 5-7); b = varType (bits 0-2), the form of maxLen (bits 3-6, 10 and up: none), whether varType
// is passed (bit 7).

#include "CEventSocket.h"
#include "FuzzCheck.h"
#include "LoopbackPeer.h"
#include "SocketError.h"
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
    fuzz::LoopbackListener listener;
    net::CEventSocket socket;
    int peer = -1;

    void ensure() {
        if (socket.state() != net::sckConnected) {
            fuzz::closeWithReset(peer);
            peer = fuzz::connectObject(socket, listener);
        }
    }
};

// The variable read into: empty, null, or a value of a kind.
net::Variant variableOf(unsigned choice) {
    constexpr std::int32_t kinds[] = {2, 3, 4, 5, 6, 7, 8, 11, 17, 8209};
    if (choice == 0) {
        return {};
    }
    if (choice == 1) {
        return net::Variant(net::Null{});
    }
    return *net::Variant::OfKind(kinds[(choice - 2) % std::size(kinds)]);
}

// varType as the caller may pass it: kind numbers, one no kind has, numeric text, nothing.
net::Variant varTypeOf(unsigned choice) {
    switch (choice % 8) {
    case 0: return {};
    case 1: return net::Variant(std::int32_t{8});
    case 2: return net::Variant(std::int32_t{8209});
    case 3: return net::Variant(std::int16_t{3});
    case 4: return net::Variant(std::string("5"));
    case 5: return net::Variant(17.4);
    case 6: return net::Variant(std::int32_t{9}); // an object: no kind to read
    default: return net::Variant(std::int32_t{11});
    }
}

// maxLen as the caller may pass it; nullopt: not passed.
std::optional<net::Variant> maxLenOf(unsigned choice, unsigned small) {
    switch (choice % 16) {
    case 0: return net::Variant(static_cast<std::int32_t>(small));
    case 1: return net::Variant(std::int32_t{-1});
    case 2: return net::Variant(std::string("abc"));
    case 3: return net::Variant(std::string(" 2 "));
    case 4: return net::Variant(std::numeric_limits<double>::quiet_NaN());
    case 5: return net::Variant(std::numeric_limits<double>::infinity());
    case 6: return net::Variant(0.4);
    case 7: return net::Variant(2.5);
    case 8: return net::Variant();
    case 9: return net::Variant(1e300);
    default: return std::nullopt;
    }
}

std::string bytesOf(const net::Variant& v) {
    return net::ValueToBytes(v).value_or(std::string());
}

void oneRead(net::CEventSocket& socket, std::string& model, std::uint8_t a, std::uint8_t b) {
    const bool take = (a & 1) != 0;
    net::Variant data = variableOf(((a >> 1) & 15) % 12);
    const bool dataWasEmpty = data.isEmpty();
    const net::Kind dataKind = data.kind();
    net::Variant varType = varTypeOf(b & 7);
    const std::optional<net::Variant> maxLenGiven = maxLenOf((b >> 3) & 15, a >> 5);
    net::Variant maxLen = maxLenGiven.value_or(net::Variant());
    const bool passType = (b & 0x80) != 0;
    const bool passMax = maxLenGiven.has_value();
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
        FUZZ_CHECK(bytesOf(data) == front);
    } else if (delivered != 0) {
        FUZZ_CHECK(static_cast<std::size_t>(delivered) == net::FixedKindSize(kind));
        FUZZ_CHECK(bytesOf(data) == front);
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
    FUZZ_CHECK(fuzz::writeAll(link.peer, model));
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
