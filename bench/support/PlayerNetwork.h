// The players of a benchmark on a network namespace of their own, joined to the benchmark's by
// a veth pair, so that the server under test sees their traffic arrive on an interface as from
// other machines instead of on loopback. The server listens on 198.19.255.1 (this side of the
// pair, in a range reserved for benchmarks); the players bind any address of 198.19.0.0/17,
// which the namespace takes as its own. Needs root; without it, or with
// no namespace to be had, the players stay on loopback and why says so.
#pragma once

#include "Fd.h"

#include <cstddef>
#include <string>

namespace bench {

class PlayerNetwork {
public:
    PlayerNetwork();
    ~PlayerNetwork();
    PlayerNetwork(const PlayerNetwork&) = delete;
    PlayerNetwork& operator=(const PlayerNetwork&) = delete;

    bool up() const { return why_.empty(); }
    const std::string& why() const { return why_; }

    // The server's listening address, as the players reach it.
    std::string serverAddress() const;
    // A source address of its own for each host number (the server caps connections per
    // address).
    std::string playerAddress(std::size_t host) const;

    // While one lives, the sockets the calling thread makes are made in the players'
    // namespace (and stay there); without the namespace it does nothing.
    class Inside {
    public:
        explicit Inside(const PlayerNetwork& network);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        support::Fd home_;
        bool entered_ = false;
    };

private:
    bool run(const std::string& command);

    std::string name_;
    std::string why_;
    support::Fd namespace_;
};

} // namespace bench
