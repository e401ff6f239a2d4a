// The arguments of one typed read, decoded from two input bytes: the variable read into,
// varType and maxLen in the forms a caller may pass them.
#pragma once

#include "ValueBytes.h"
#include "Variant.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace fuzz {

// The variable read into: empty, null, or a value of a kind.
inline net::Variant variableOf(unsigned choice) {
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
inline net::Variant varTypeOf(unsigned choice) {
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
inline std::optional<net::Variant> maxLenOf(unsigned choice, unsigned small) {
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

inline std::string bytesOf(const net::Variant& v) {
    return net::ValueToBytes(v).value_or(std::string());
}

struct ReadArguments {
    bool take = false;
    net::Variant data;
    bool passType = false;
    net::Variant varType;
    bool passMax = false;
    net::Variant maxLen;
};

// a: take (bit 0), the variable (bits 1-4), a small maxLen (bits 5-7); b: varType (bits 0-2),
// the form of maxLen (bits 3-6, 10 and up: none), whether varType is passed (bit 7).
inline ReadArguments readArguments(std::uint8_t a, std::uint8_t b) {
    ReadArguments r;
    r.take = (a & 1) != 0;
    r.data = variableOf(((a >> 1) & 15) % 12);
    r.varType = varTypeOf(b & 7);
    r.passType = (b & 0x80) != 0;
    const std::optional<net::Variant> maxLen = maxLenOf((b >> 3) & 15, a >> 5);
    r.passMax = maxLen.has_value();
    r.maxLen = maxLen.value_or(net::Variant());
    return r;
}

} // namespace fuzz
