// Where the server's logic sends its messages: each message goes to one connection in a write
// of its own.
#pragma once

#include <cstdint>
#include <string>

namespace server {

using SessionId = std::uint64_t;

class Outbox {
public:
    virtual ~Outbox() = default;
    virtual void send(SessionId to, const std::string& message) = 0;
};

} // namespace server
