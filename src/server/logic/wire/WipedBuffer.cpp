/*
 * Keeps the live bytes in the first used_ places of storage_, and overwrites them before their
 * memory is freed or reused. Growth, copying and moving are written out by hand because a plain
 * vector would free an old block with its contents still in it.
 */
#include "logic/wire/WipedBuffer.h"

#include "logic/accounts/Wipe.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace server {

namespace {

constexpr std::size_t kLeast = 64;

} // namespace

WipedBuffer::~WipedBuffer() {
    wipe(storage_.data(), storage_.size());
}

WipedBuffer::WipedBuffer(const WipedBuffer& other) : storage_(other.storage_), used_(other.used_) {}

WipedBuffer::WipedBuffer(WipedBuffer&& other) noexcept
    : storage_(std::move(other.storage_)), used_(std::exchange(other.used_, 0)) {
    other.storage_.clear();
}

WipedBuffer& WipedBuffer::operator=(const WipedBuffer& other) {
    if (this != &other) {
        release();
        storage_ = other.storage_;
        used_ = other.used_;
    }
    return *this;
}

WipedBuffer& WipedBuffer::operator=(WipedBuffer&& other) noexcept {
    if (this != &other) {
        release();
        storage_ = std::move(other.storage_);
        other.storage_.clear();
        used_ = std::exchange(other.used_, 0);
    }
    return *this;
}

void WipedBuffer::release() {
    wipe(storage_.data(), storage_.size());
    std::vector<char>().swap(storage_);
    used_ = 0;
}

void WipedBuffer::append(std::string_view bytes) {
    if (used_ + bytes.size() > storage_.size()) {
        // At least doubles, with a floor of kLeast: 10 bytes into an empty buffer give 64, and 10
        // more on top of 60 in 64 give 128. The old block is wiped after the copy, so bytes must
        // not point into this buffer.
        std::vector<char> grown(std::max({kLeast, 2 * storage_.size(), used_ + bytes.size()}));
        std::copy_n(storage_.data(), used_, grown.data());
        wipe(storage_.data(), storage_.size());
        storage_.swap(grown);
    }
    std::copy(bytes.begin(), bytes.end(), storage_.data() + used_);
    used_ += bytes.size();
}

void WipedBuffer::eraseFront(std::size_t n) {
    n = std::min(n, used_);
    if (n == 0) {
        return; // an empty buffer may have no memory at all
    }
    std::memmove(storage_.data(), storage_.data() + n, used_ - n);
    // The move leaves stale copies behind the new end: with 10 bytes used and 4 taken, bytes 4 to
    // 9 move to 0 to 5, and 6 to 9 are overwritten.
    wipe(storage_.data() + used_ - n, n);
    used_ -= n;
}

void WipedBuffer::clear() {
    wipe(storage_.data(), used_);
    used_ = 0;
}

} // namespace server
