#include "ByteBuffer.h"

#include <utility>

namespace net {

void ByteBuffer::compact() {
    // Only before growing, and only once the dead front is at least as long as what is left:
    // each move is paid for by the bytes consumed since the last one, and a buffer that is
    // only drained never moves at all.
    if (head_ != 0 && head_ >= size()) {
        data_.erase(0, head_);
        head_ = 0;
    }
}

void ByteBuffer::append(const char* bytes, std::size_t n) {
    compact();
    data_.append(bytes, n);
}

void ByteBuffer::append(const std::string& bytes) {
    compact();
    data_.append(bytes);
}

void ByteBuffer::append(std::string&& bytes) {
    if (empty()) {
        data_ = std::move(bytes);
        head_ = 0;
        return;
    }
    append(static_cast<const std::string&>(bytes));
}

char* ByteBuffer::extend(std::size_t n) {
    compact();
    data_.resize(data_.size() + n);
    return data_.data() + data_.size() - n;
}

void ByteBuffer::dropBack(std::size_t n) {
    data_.resize(data_.size() - n);
    if (head_ >= data_.size()) {
        clear();
    }
}

void ByteBuffer::consume(std::size_t n) {
    head_ += n;
    if (head_ >= data_.size()) {
        clear();
    }
}

std::string ByteBuffer::take(std::size_t n) {
    if (head_ == 0 && n == data_.size()) {
        return takeAll();
    }
    std::string out(data_, head_, n);
    consume(n);
    return out;
}

std::string ByteBuffer::takeAll() {
    std::string out;
    if (head_ == 0 && data_.capacity() / 2 <= data_.size()) {
        out.swap(data_);
    } else {
        // A few bytes in a large block: the caller gets a block of their size, and the large
        // one stays here for the next receive.
        out.assign(data_, head_, std::string::npos);
    }
    clear();
    return out;
}

void ByteBuffer::clear() {
    data_.clear();
    head_ = 0;
}

} // namespace net
