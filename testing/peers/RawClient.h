// A lobby client as a plain socket that speaks the client's bytes: it connects from a loopback
// address of its own choosing and collects what arrives, for many of them on one loop.
#pragma once

#include "Fd.h"
#include "MessageCatalogue.h"

#include <cstdint>
#include <string>

namespace support {

inline const std::string kRawHello = messages::currentVersionHello();

struct RawClient {
    std::string name;
    std::string password;
    std::string source;
    // Where the server listens: loopback unless the players sit on a network of their own.
    std::string address = "127.0.0.1";
    Fd fd;
    std::string inbox;
    bool closed = false;
    long long bytesIn = 0;

    // A blocking connect from source to address (port chosen by the kernel), no Nagle.
    bool open(std::uint16_t port);
    // One message in one send; these are small enough that a full socket buffer means
    // trouble.
    bool say(const std::string& bytes);
    // Drains what the socket holds; false once the peer has closed.
    bool receive();
};

} // namespace support
