// A master and the game servers that announce themselves to it every second, each a
// lobby-server process of its own, all at one port on loopback addresses of their own.
#pragma once

#include "ServerProcess.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace support {

class ServerFederation {
public:
    // The master at 127.0.0.1 on a free test port, open to announcements without the secret; it
    // forgets a server unheard for 3 s.
    explicit ServerFederation(const std::string& program);

    ServerProcess& master() { return master_; }
    std::uint16_t port() const { return master_.port(); }

    // A game server named name at address with the cheapest hashing, and extra options after
    // those.
    std::unique_ptr<ServerProcess> game(const std::string& name, const std::string& address,
                                        const std::vector<std::string>& extra = {}) const;

private:
    std::string program_;
    std::string announceAt_;
    ServerProcess master_;
};

// The master's server list as a client gets it: the one message after the request; what went
// wrong instead when there is none.
std::string masterList(std::uint16_t masterPort);

} // namespace support
