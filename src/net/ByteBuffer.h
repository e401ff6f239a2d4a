// A byte queue that appends at the back and takes from the front in amortised constant time
// per byte, so that draining a large buffer in small blocks stays linear.
#pragma once

#include <cstddef>
#include <string>

namespace net {

class ByteBuffer {
public:
    std::size_t size() const { return data_.size() - head_; }
    bool empty() const { return size() == 0; }
    const char* data() const { return data_.data() + head_; }

    void append(const char* bytes, std::size_t n) { data_.append(bytes, n); }
    void append(const std::string& bytes) { data_.append(bytes); }

    // Drops the first n bytes (n <= size()).
    void consume(std::size_t n);
    // Removes and returns the first n bytes (n <= size()).
    std::string take(std::size_t n);
    std::string takeAll();
    void clear();

private:
    std::string data_;
    std::size_t head_ = 0;
};

} // namespace net
