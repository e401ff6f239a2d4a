// A password on its way to the hasher, held once and shared by the steps that need it, so that
// no lambda or queue keeps a copy of its own; overwritten once hashed, and when it goes.
#pragma once

#include "logic/accounts/Wipe.h"

#include <string>
#include <string_view>

namespace server {

class Secret {
public:
    explicit Secret(std::string_view text) : text_(text) {}
    ~Secret() { server::wipe(text_); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& text() const { return text_; }
    // Overwrites it in place: all its memory zero bytes, as long as before or longer.
    void wipe() {
        text_.resize(text_.capacity());
        server::wipe(text_.data(), text_.size());
    }

private:
    std::string text_;
};

} // namespace server
