/*
 * Gives a variant its kind number and its readings as a number or as text. Each conversion visits
 * the stored alternative and picks its rule at compile time, so a new alternative needs a look at
 * every visitor here. A missing result means the value has no such reading, which differs from
 * zero or empty text. Text becomes a number through parseNumber, and fractional kinds become text
 * through formatNumber.
 */
#include "Variant.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace net {

// The cast accepts any number because Kind has a fixed underlying type; unknown numbers, Empty and
// Null all reach the default.
std::optional<Variant> Variant::OfKind(std::int32_t kind) {
    switch (static_cast<Kind>(kind)) {
    case Kind::Int16: return Variant(std::int16_t{0});
    case Kind::Int32: return Variant(std::int32_t{0});
    case Kind::Single: return Variant(0.0f);
    case Kind::Double: return Variant(0.0);
    case Kind::Currency: return Variant(Currency{});
    case Kind::Date: return Variant(Date{});
    case Kind::Text: return Variant(std::string());
    case Kind::Boolean: return Variant(Boolean{});
    case Kind::Byte: return Variant(std::uint8_t{0});
    case Kind::ByteArray: return Variant(Bytes{});
    default: return std::nullopt;
    }
}

Kind Variant::kind() const {
    // Indexed by the position of the alternative in Variant::Storage, so both lists must keep the
    // same order. Boolean sits at index 9 although its kind number is 11.
    static constexpr Kind kinds[] = {Kind::Empty,  Kind::Null,    Kind::Int16,    Kind::Int32,
                                     Kind::Single, Kind::Double,  Kind::Currency, Kind::Date,
                                     Kind::Text,   Kind::Boolean, Kind::Byte,     Kind::ByteArray};
    return kinds[value_.index()];
}

namespace {

std::optional<double> parseNumber(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) {
        ++b;
    }
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) {
        --e;
    }
    // Empty or blank text is not numeric, unlike an Empty value, which numeric() reads as 0.
    if (b == e) {
        return std::nullopt;
    }
    std::string t = s.substr(b, e - b);
    // Decimal numbers only: no hexadecimal, infinity or NaN spellings.
    for (char c : t) {
        if (!((c >= '0' && c <= '9') || c == '.' || c == '+' || c == '-' || c == 'e' || c == 'E')) {
            return std::nullopt;
        }
    }
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // The whole text must be consumed: "1e5" gives 100000, while "1-2" stops after the 1 and is
    // rejected. A value out of range, such as "1e999", is rejected through ERANGE.
    if (end != t.c_str() + t.size() || errno == ERANGE) {
        return std::nullopt;
    }
    return v;
}

// Digits counts significant digits, not decimals, and %g drops trailing zeros. With 7 digits the
// float 0.1 prints as 0.1 without its binary rounding error.
std::string formatNumber(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    return buf;
}

} // namespace

std::optional<double> Variant::numeric() const {
    return std::visit(
        [](const auto& v) -> std::optional<double> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return 0.0;
            } else if constexpr (std::is_same_v<T, Null> || std::is_same_v<T, Bytes>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, Currency>) {
                // Undoes the scaling: 15000 stands for 1.5.
                return static_cast<double>(v.scaled) / 10000.0;
            } else if constexpr (std::is_same_v<T, Date>) {
                return std::isfinite(v.days) ? std::optional<double>(v.days) : std::nullopt;
            } else if constexpr (std::is_same_v<T, Boolean>) {
                return v.bits != 0 ? -1.0 : 0.0;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return parseNumber(v);
            } else if constexpr (std::is_floating_point_v<T>) {
                // NaN and infinities are no number a port, a length or a kind can be.
                if (!std::isfinite(v)) {
                    return std::nullopt;
                }
                return static_cast<double>(v);
            } else {
                return static_cast<double>(v);
            }
        },
        value_);
}

std::optional<std::string> Variant::text() const {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return std::string();
            } else if constexpr (std::is_same_v<T, Null>) {
                return std::nullopt;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return std::string(v.begin(), v.end());
            } else if constexpr (std::is_same_v<T, Boolean>) {
                return std::string(v.bits != 0 ? "True" : "False");
            } else if constexpr (std::is_same_v<T, Currency>) {
                return formatNumber(static_cast<double>(v.scaled) / 10000.0, 19);
            } else if constexpr (std::is_same_v<T, Date>) {
                // A date reads as its day count, for example 1.5, not as a calendar date.
                return formatNumber(v.days, 15);
            } else if constexpr (std::is_same_v<T, float>) {
                return formatNumber(v, 7);
            } else if constexpr (std::is_same_v<T, double>) {
                return formatNumber(v, 15);
            } else {
                // Integers print as digits, bytes included: byte 65 gives "65", not "A".
                return std::to_string(static_cast<long long>(v));
            }
        },
        value_);
}

double WholeNumber(double value) {
    // nearbyint follows the current rounding mode, and the default one settles ties on the even
    // side: 2.5 gives 2 and 3.5 gives 4.
    return std::nearbyint(value);
}

} // namespace net
