// A value of one of the kinds the socket object can send and read, with the kind numbers
// that its interface carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace net {

enum class Kind : std::int32_t {
    Empty = 0,
    Null = 1,
    Int16 = 2,
    Int32 = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    Text = 8,
    Boolean = 11,
    Byte = 17,
    ByteArray = 8209,
};

using Bytes = std::vector<std::uint8_t>;

struct Null {
    bool operator==(const Null&) const = default;
};
// Amount times 10000.
struct Currency {
    std::int64_t scaled = 0;
    bool operator==(const Currency&) const = default;
};
// Day count.
struct Date {
    double days = 0;
    bool operator==(const Date&) const = default;
};
// Stored in 16 bits; true has all bits set.
struct Boolean {
    std::int16_t bits = 0;
    Boolean() = default;
    explicit Boolean(bool value) : bits(value ? -1 : 0) {}
    static Boolean FromBits(std::int16_t b) {
        Boolean v;
        v.bits = b;
        return v;
    }
    bool value() const { return bits != 0; }
    bool operator==(const Boolean&) const = default;
};

class Variant {
public:
    using Storage = std::variant<std::monostate, Null, std::int16_t, std::int32_t, float, double,
                                 Currency, Date, std::string, Boolean, std::uint8_t, Bytes>;

    Variant() = default;
    Variant(Null v) : value_(v) {}
    Variant(std::int16_t v) : value_(v) {}
    Variant(std::int32_t v) : value_(v) {}
    Variant(float v) : value_(v) {}
    Variant(double v) : value_(v) {}
    Variant(Currency v) : value_(v) {}
    Variant(Date v) : value_(v) {}
    Variant(std::string v) : value_(std::move(v)) {}
    Variant(const char* v) : value_(std::string(v)) {}
    Variant(Boolean v) : value_(v) {}
    Variant(std::uint8_t v) : value_(v) {}
    Variant(Bytes v) : value_(std::move(v)) {}

    // A value of the kind with the default contents (0, empty text, empty array);
    // nullopt for kinds that hold no value of their own.
    static std::optional<Variant> OfKind(std::int32_t kind);

    Kind kind() const;
    bool isEmpty() const { return std::holds_alternative<std::monostate>(value_); }

    template <class T> bool is() const { return std::holds_alternative<T>(value_); }
    template <class T> const T& get() const { return std::get<T>(value_); }
    template <class T> T& get() { return std::get<T>(value_); }
    const Storage& storage() const { return value_; }

    // The number a numeric value or numeric text stands for; nullopt when not numeric.
    // Empty counts as 0 and a Boolean as 0 or -1.
    std::optional<double> numeric() const;
    // The value as text; nullopt for values without a text form (Null).
    std::optional<std::string> text() const;

    bool operator==(const Variant&) const = default;

private:
    Storage value_;
};

// Rounds to the nearest whole number, halves to even.
double WholeNumber(double value);

} // namespace net
