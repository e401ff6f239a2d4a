// The bans in force, held on the event loop so that a login or a connection is checked without
// a trip to the store; the store keeps them across restarts.
#pragma once

#include "logic/moderation/BanStore.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server {

class BanList {
public:
    void replace(const std::vector<Ban>& bans);
    void put(const Ban& ban);
    bool remove(Ban::Kind kind, const std::string& key);
    // The ban on this key at now, if one is in force.
    std::optional<Ban> find(Ban::Kind kind, const std::string& key, std::int64_t now) const;
    bool bannedName(const std::string& name, std::int64_t now) const;
    bool bannedAddress(const std::string& address, std::int64_t now) const;
    std::vector<Ban> all(std::int64_t now) const;
    // Grows with every change, so that a read from the store begun before one can tell.
    std::uint64_t changes() const { return changes_; }

private:
    std::map<std::pair<Ban::Kind, std::string>, Ban> bans_;
    std::uint64_t changes_ = 0;
};

// An address in the one form bans are kept in: IPv4 written plainly also when it came mapped
// into IPv6. Empty when the text is no address.
std::string canonicalAddress(const std::string& text);
// Seconds since the epoch, now.
std::int64_t unixNow();

} // namespace server
