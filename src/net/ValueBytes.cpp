/*
 * Converts values to the bytes that travel on the wire and back. Both directions rest on one pair
 * of helpers that shift unsigned integers, so the result does not depend on the byte order of the
 * machine; floating-point values pass through them as their bit patterns. A reader asks
 * FixedKindSize how many bytes to collect and then hands them to ValueFromBytes. Text and byte
 * arrays go out as they are, without a length or terminator.
 */
#include "ValueBytes.h"

#include <bit>
#include <cstdint>
#include <cstring>

namespace net {

namespace {

// Works on the unsigned twin of T so that negative values shift as plain bits: int16 -2 is 0xFFFE
// and gives the bytes FE FF.
template <class T> std::string littleEndian(T value) {
    using U = std::make_unsigned_t<T>;
    U u = static_cast<U>(value);
    std::string out(sizeof(T), '\0');
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out[i] = static_cast<char>(static_cast<unsigned char>(u >> (8 * i)));
    }
    return out;
}

template <class T> T fromLittleEndian(const char* bytes) {
    using U = std::make_unsigned_t<T>;
    U u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // The step through unsigned char stops a byte such as FE from being sign-extended and
        // setting the higher bits of the result.
        u = static_cast<U>(u | (static_cast<U>(static_cast<unsigned char>(bytes[i])) << (8 * i)));
    }
    return static_cast<T>(u);
}

} // namespace

std::optional<std::string> ValueToBytes(const Variant& v) {
    return std::visit(
        [](const auto& x) -> std::optional<std::string> {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, std::int16_t> || std::is_same_v<T, std::int32_t> ||
                          std::is_same_v<T, std::uint8_t>) {
                return littleEndian(x);
            } else if constexpr (std::is_same_v<T, float>) {
                return littleEndian(std::bit_cast<std::uint32_t>(x));
            } else if constexpr (std::is_same_v<T, double>) {
                return littleEndian(std::bit_cast<std::uint64_t>(x));
            } else if constexpr (std::is_same_v<T, Currency>) {
                return littleEndian(x.scaled);
            } else if constexpr (std::is_same_v<T, Date>) {
                return littleEndian(std::bit_cast<std::uint64_t>(x.days));
            } else if constexpr (std::is_same_v<T, Boolean>) {
                return littleEndian(x.bits);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return x;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return std::string(x.begin(), x.end());
            } else {
                // Empty and Null end here. Empty text does not: it yields a present but empty
                // string.
                return std::nullopt;
            }
        },
        v.storage());
}

// These sizes must match the widths ValueFromBytes reads, because it gets no length to check
// against.
std::size_t FixedKindSize(Kind kind) {
    switch (kind) {
    case Kind::Byte: return 1;
    case Kind::Int16:
    case Kind::Boolean: return 2;
    case Kind::Int32:
    case Kind::Single: return 4;
    case Kind::Double:
    case Kind::Currency:
    case Kind::Date: return 8;
    default: return 0;
    }
}

Variant ValueFromBytes(Kind kind, const char* bytes) {
    switch (kind) {
    case Kind::Byte: return Variant(static_cast<std::uint8_t>(bytes[0]));
    case Kind::Int16: return Variant(fromLittleEndian<std::int16_t>(bytes));
    // The bits are kept as received: 01 00 gives bits 1, which counts as true but does not compare
    // equal to Boolean(true), whose bits are -1.
    case Kind::Boolean: return Variant(Boolean::FromBits(fromLittleEndian<std::int16_t>(bytes)));
    case Kind::Int32: return Variant(fromLittleEndian<std::int32_t>(bytes));
    case Kind::Single: return Variant(std::bit_cast<float>(fromLittleEndian<std::uint32_t>(bytes)));
    case Kind::Double:
        return Variant(std::bit_cast<double>(fromLittleEndian<std::uint64_t>(bytes)));
    case Kind::Currency: return Variant(Currency{fromLittleEndian<std::int64_t>(bytes)});
    case Kind::Date:
        return Variant(Date{std::bit_cast<double>(fromLittleEndian<std::uint64_t>(bytes))});
    default: return Variant();
    }
}

} // namespace net
