// Bytes received and not yet taken, for one connection. What is taken, cleared or left behind
// by growing is overwritten at once, so that a password read with them stays nowhere in memory.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace server {

class WipedBuffer {
public:
    WipedBuffer() = default;
    ~WipedBuffer();
    WipedBuffer(const WipedBuffer& other);
    WipedBuffer(WipedBuffer&& other) noexcept;
    WipedBuffer& operator=(const WipedBuffer& other);
    WipedBuffer& operator=(WipedBuffer&& other) noexcept;

    void append(std::string_view bytes);
    // Takes n bytes from the front.
    void eraseFront(std::size_t n);
    void clear();

    std::string_view view() const { return {storage_.data(), used_}; }
    std::size_t size() const { return used_; }
    bool empty() const { return used_ == 0; }
    // All the memory the buffer holds, the unused part too: for tests that nothing stays there.
    std::string_view storage() const { return {storage_.data(), storage_.size()}; }

private:
    void release();

    std::vector<char> storage_; // always as long as its capacity
    std::size_t used_ = 0;
};

} // namespace server
