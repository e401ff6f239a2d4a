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

    void append(const char* bytes, std::size_t n);
    void append(const std::string& bytes);
    // Takes the string's storage over when the buffer is empty: no copy of a large block.
    void append(std::string&& bytes);
    // Appends n bytes for the caller to fill and returns where they start, so that a receive
    // call can write into the buffer itself; dropBack gives back what it did not fill.
    char* extend(std::size_t n);
    // Drops the last n bytes (n <= size()).
    void dropBack(std::size_t n);

    // Drops the first n bytes (n <= size()).
    void consume(std::size_t n);
    // Removes and returns the first n bytes (n <= size()).
    std::string take(std::size_t n);
    std::string takeAll();
    void clear();

private:
    void compact();

    std::string data_;
    std::size_t head_ = 0;
};

} // namespace net
