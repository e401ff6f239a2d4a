// The master's list of game servers that announced themselves: each one is listed only once
// the master has seen it answer the version check where it said it was, and only while it
// keeps announcing. Free of sockets: the caller runs the checks and passes the time.
#pragma once

#include "logic/federation/Announcement.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace server {

class ServerRegistry {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        // Unheard for this long, a server is dropped.
        Clock::duration expireAfter = std::chrono::seconds(45);
        // A server that has not yet answered is checked again no sooner than this.
        Clock::duration checkEvery = std::chrono::seconds(15);
        std::size_t maxServers = 4096;
        // Servers one announcing address may hold, so that one address cannot fill the list.
        std::size_t maxPerSource = 64;
        // Servers the addresses of one IPv4 /24 may hold together; 0: no such limit.
        std::size_t maxPerNetwork = 0;
    };

    struct Verdict {
        bool accepted = false;
        // Accepted, and the master should now check that it answers at host and port.
        bool checkNow = false;
        std::string why; // when refused
    };

    ServerRegistry() = default;
    explicit ServerRegistry(Limits limits) : limits_(limits) {}

    // An announcement from the address source.
    Verdict announce(const Announcement& a, const std::string& source, Clock::time_point now);
    // The result of a check announce asked for.
    void checked(const std::string& host, std::uint16_t port, bool answered, Clock::time_point now);
    // Drops the servers unheard for too long; returns what they last announced.
    std::vector<Announcement> expire(Clock::time_point now);
    // "name:host" entries of at most most servers alive and not full: fewest players first,
    // equals taken in turns so that successive lists spread players over them.
    std::vector<std::string> listEntries(std::size_t most, Clock::time_point now);

    std::size_t size() const { return servers_.size(); }
    // The /24 of an IPv4 address ("192.0.2"), or the address itself when it is none.
    static std::string networkOf(const std::string& address);
    const Limits& limits() const { return limits_; }

private:
    struct Server {
        Announcement announcement;
        std::string source;
        Clock::time_point heard{};
        std::optional<Clock::time_point> checkedAt;
        bool checking = false;
        bool alive = false; // answered its last check
    };
    static std::string key(const std::string& host, std::uint16_t port);
    bool expired(const Server& s, Clock::time_point now) const;
    void erase(std::map<std::string, Server>::iterator it);
    bool dropOneThatFailed();
    void sortListable();

    Limits limits_;
    std::map<std::string, Server> servers_; // by host:port
    std::map<std::string, std::size_t> perSource_;
    std::map<std::string, std::size_t> perNetwork_;
    std::uint64_t turn_ = 0;
    // The servers alive and not full, fewest players first, and where each run of equals
    // starts; made again after a change that matters to them.
    std::vector<const Server*> listable_;
    std::vector<std::size_t> groups_;
    bool sorted_ = false;
};

} // namespace server
