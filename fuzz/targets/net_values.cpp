// The socket layer's values without a socket: the byte queue against a plain string doing the
// same, every fixed-size kind read from its bytes and written back to the same bytes, and the
// numeric and text readings of values and of text. Input: byte 0 picks the part, the rest
// drives it.

#include "ByteBuffer.h"
#include "FuzzCheck.h"
#include "ValueBytes.h"
#include "Variant.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// A forward-only cursor over memory it does not own. at_ never passes size_, so running out of
// input is no error: byte() then gives 0 and bytes() a shorter string. Loops on empty() end
// because each round takes at least one byte.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return at_ >= size_; }
    std::uint8_t byte() { return empty() ? 0 : data_[at_++]; }
    std::string bytes(std::size_t n) {
        // The subtraction cannot wrap, as at_ stays at or below size_. With 3 bytes left, a
        // request for 200 yields those 3.
        n = std::min(n, size_ - at_);
        std::string s(reinterpret_cast<const char*>(data_) + at_, n);
        at_ += n;
        return s;
    }
    std::string rest() { return bytes(size_ - at_); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

void checkByteBuffer(Input& in) {
    net::ByteBuffer buffer;
    std::string model;
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        // If the input ends right after the operation byte, this is 0 and the operation runs with
        // a zero length.
        const std::size_t n = in.byte();
        switch (op % 7) {
        case 0: {
            const std::string b = in.bytes(n);
            buffer.append(b.data(), b.size());
            model += b;
            break;
        }
        case 1: {
            std::string b = in.bytes(n);
            // The model copies b first, because the move on the next line may leave b empty.
            model += b;
            buffer.append(std::move(b));
            break;
        }
        case 2: {
            // A receive that fills only part of what it asked for.
            const std::string b = in.bytes(n);
            char* area = buffer.extend(n);
            std::memcpy(area, b.data(), b.size());
            // b may be shorter than n when the input runs out: with n = 10 and 4 bytes left, 10
            // are extended, 4 filled and 6 dropped, so the unfilled tail never reaches the
            // comparison.
            buffer.dropBack(n - b.size());
            model += b;
            break;
        }
        case 3: {
            // Capped so the buffer is never asked to give up more than it holds; the model's size
            // serves because the two sizes are compared after each operation.
            const std::size_t k = std::min(n, model.size());
            buffer.consume(k);
            model.erase(0, k);
            break;
        }
        case 4: {
            const std::size_t k = std::min(n, model.size());
            FUZZ_CHECK(buffer.take(k) == model.substr(0, k));
            model.erase(0, k);
            break;
        }
        case 5:
            FUZZ_CHECK(buffer.takeAll() == model);
            model.clear();
            break;
        default: {
            const std::size_t k = std::min(n, model.size());
            buffer.dropBack(k);
            model.resize(model.size() - k);
            break;
        }
        }
        FUZZ_CHECK(buffer.size() == model.size());
        FUZZ_CHECK(buffer.empty() == model.empty());
        // Built from pointer and length, so zero bytes in the content are compared too.
        FUZZ_CHECK(std::string(buffer.data(), buffer.size()) == model);
    }
}

constexpr net::Kind kFixedKinds[] = {net::Kind::Int16,   net::Kind::Int32,    net::Kind::Single,
                                     net::Kind::Double,  net::Kind::Currency, net::Kind::Date,
                                     net::Kind::Boolean, net::Kind::Byte};

void checkFixedKinds(Input& in) {
    while (!in.empty()) {
        const net::Kind kind = kFixedKinds[in.byte() % std::size(kFixedKinds)];
        const std::size_t size = net::FixedKindSize(kind);
        FUZZ_CHECK(size == 1 || size == 2 || size == 4 || size == 8);
        const std::string bytes = in.bytes(size);
        // ValueFromBytes gets a pointer without a length, so a value cut off by the end of the
        // input must not reach it.
        if (bytes.size() < size) {
            return;
        }
        const net::Variant v = net::ValueFromBytes(kind, bytes.data());
        FUZZ_CHECK(v.kind() == kind);
        FUZZ_CHECK(net::ValueToBytes(v) == bytes);
        const std::optional<double> n = v.numeric();
        // Arbitrary bytes can form an infinity or a NaN as Single or Double. Such a value may have
        // no numeric reading, but must not return a non-finite one.
        FUZZ_CHECK(!n || std::isfinite(*n));
        FUZZ_CHECK(v.text().has_value());
        // What a kind number gives is a value of that kind.
        const auto empty = net::Variant::OfKind(static_cast<std::int32_t>(kind));
        FUZZ_CHECK(empty && empty->kind() == kind);
        FUZZ_CHECK(net::ValueToBytes(*empty)->size() == size);
    }
}

void checkText(Input& in) {
    const std::string text = in.rest();
    const net::Variant v(text);
    FUZZ_CHECK(v.text() == text);
    FUZZ_CHECK(net::ValueToBytes(v) == text);
    FUZZ_CHECK(net::ValueToBytes(net::Variant(net::Bytes(text.begin(), text.end()))) == text);
    if (const std::optional<double> n = v.numeric()) {
        FUZZ_CHECK(std::isfinite(*n));
        // Either neighbour passes for a tie: 2.5 may become 2 or 3, while 2.4 must become 2.
        const double whole = net::WholeNumber(*n);
        FUZZ_CHECK(std::fabs(whole - *n) <= 0.5 && whole == std::floor(whole));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    // An empty input reads as 0 here and picks the byte queue, whose loop then does nothing.
    switch (in.byte() % 3) {
    case 0: checkByteBuffer(in); break;
    case 1: checkFixedKinds(in); break;
    default: checkText(in); break;
    }
    return 0;
}
