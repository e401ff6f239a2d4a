#include "ByteBuffer.h"

namespace net {

void ByteBuffer::consume(std::size_t n) {
    head_ += n;
    if (head_ >= data_.size()) {
        clear();
    } else if (head_ >= 65536 && head_ * 2 >= data_.size()) {
        // Compact once the dead front outweighs what is left: each byte moves O(1) times.
        data_.erase(0, head_);
        head_ = 0;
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
    if (head_ == 0) {
        out.swap(data_);
    } else {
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
