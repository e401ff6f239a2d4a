/*
 * Keeps bans in a map by kind and key and answers whether one holds at a given time. bannedName
 * folds the name and bannedAddress makes the address canonical before the lookup, but put, remove
 * and find take the key as given, so callers must pass it in that same form. An expired ban stays
 * in the map and is filtered out at each read.
 */
#include "logic/moderation/BanList.h"

#include "logic/accounts/FoldedName.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstring>

namespace server {

namespace {

// The end itself is outside the ban: until 100 holds at 99 and no longer at 100.
bool inForce(const Ban& b, std::int64_t now) {
    return !b.until || *b.until > now;
}

} // namespace

void BanList::replace(const std::vector<Ban>& bans) {
    bans_.clear();
    ++changes_;
    for (const Ban& b : bans) {
        put(b);
    }
}

void BanList::put(const Ban& ban) {
    bans_[{ban.kind, ban.key}] = ban;
    ++changes_;
}

bool BanList::remove(Ban::Kind kind, const std::string& key) {
    // Counted even when nothing is erased, so changes() can grow without the map changing.
    ++changes_;
    return bans_.erase({kind, key}) > 0;
}

std::optional<Ban> BanList::find(Ban::Kind kind, const std::string& key, std::int64_t now) const {
    const auto it = bans_.find({kind, key});
    if (it == bans_.end() || !inForce(it->second, now)) {
        return std::nullopt;
    }
    return it->second;
}

bool BanList::bannedName(const std::string& name, std::int64_t now) const {
    return find(Ban::Kind::account, foldedName(name), now).has_value();
}

bool BanList::bannedAddress(const std::string& address, std::int64_t now) const {
    const std::string canonical = canonicalAddress(address);
    return !canonical.empty() && find(Ban::Kind::address, canonical, now).has_value();
}

std::vector<Ban> BanList::all(std::int64_t now) const {
    std::vector<Ban> out;
    for (const auto& [key, b] : bans_) {
        if (inForce(b, now)) {
            out.push_back(b);
        }
    }
    return out;
}

std::string canonicalAddress(const std::string& text) {
    in_addr v4{};
    char out[INET6_ADDRSTRLEN] = {};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) {
        return ::inet_ntop(AF_INET, &v4, out, sizeof out) != nullptr ? out : "";
    }
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) {
        return "";
    }
    // The IPv4 address sits in the last four of the sixteen bytes; without this step one host
    // could be banned in one form and looked up in the other.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        std::memcpy(&v4, &v6.s6_addr[12], 4);
        return ::inet_ntop(AF_INET, &v4, out, sizeof out) != nullptr ? out : "";
    }
    return ::inet_ntop(AF_INET6, &v6, out, sizeof out) != nullptr ? out : "";
}

std::int64_t unixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace server
