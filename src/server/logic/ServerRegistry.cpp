/*
 * Keeps the announced game servers by host and port and picks the ones to list. An announcement
 * adds or refreshes an entry and may ask for a check; the entry is listed only after checked
 * reports an answer, and only while it has free places and keeps being announced. perSource_
 * counts the entries of each source, so entries must leave servers_ through erase to keep the two
 * in step.
 */
#include "ServerRegistry.h"

#include <algorithm>
#include <cctype>

namespace server {

// Host case is ignored: "Host" with port 80 gives "host:80".
std::string ServerRegistry::key(const std::string& host, std::uint16_t port) {
    std::string k = host;
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return k + ':' + std::to_string(port);
}

bool ServerRegistry::expired(const Server& s, Clock::time_point now) const {
    return now - s.heard >= limits_.expireAfter;
}

void ServerRegistry::erase(std::map<std::string, Server>::iterator it) {
    // The count goes down first, because the source is read from the entry that is about to
    // disappear.
    const auto count = perSource_.find(it->second.source);
    if (count != perSource_.end() && --count->second == 0) {
        perSource_.erase(count);
    }
    servers_.erase(it);
}

ServerRegistry::Verdict ServerRegistry::announce(const Announcement& a, const std::string& source,
                                                 Clock::time_point now) {
    if (!listableHost(a.host) || a.port == 0) {
        return {false, false, "not a host the client can reach"};
    }
    const std::string k = key(a.host, a.port);
    auto it = servers_.find(k);
    // An expired entry is removed before the source is compared, so another address may then take
    // over its host and port.
    if (it != servers_.end() && expired(it->second, now)) {
        erase(it);
        it = servers_.end();
    }
    if (it == servers_.end()) {
        // The source's own limit is tested before the total, so a source already at its limit
        // cannot push out another entry.
        if (perSource_[source] >= limits_.maxPerSource) {
            return {false, false, "too many servers from this address"};
        }
        if (servers_.size() >= limits_.maxServers && !dropOneThatFailed()) {
            return {false, false, "the list is full"};
        }
        Server s;
        s.announcement = a;
        s.announcement.name = listableName(a.name);
        s.source = source;
        s.heard = now;
        // Set together with the verdict's second true, and cleared only by checked; until then no
        // second check is asked for and the entry cannot be dropped to make room.
        s.checking = true;
        servers_.emplace(k, std::move(s));
        ++perSource_[source];
        return {true, true, ""};
    }
    Server& s = it->second;
    // Whoever announced a host and port first holds it while it keeps announcing, so that
    // nobody else renames or fills a listed server.
    if (s.source != source) {
        return {false, false, "announced from another address"};
    }
    s.announcement = a;
    s.announcement.name = listableName(a.name);
    s.heard = now;
    // Only a server that failed its check is checked again, at the earliest checkEvery after the
    // last result; one that answered stays alive until it expires.
    if (!s.alive && !s.checking && (!s.checkedAt || now - *s.checkedAt >= limits_.checkEvery)) {
        s.checking = true;
        return {true, true, ""};
    }
    return {true, false, ""};
}

// A full list makes room by forgetting a server that did not answer its check, so that bogus
// announcements from many addresses cannot keep real servers out.
bool ServerRegistry::dropOneThatFailed() {
    const auto it = std::find_if(servers_.begin(), servers_.end(), [](const auto& entry) {
        return !entry.second.alive && !entry.second.checking;
    });
    if (it == servers_.end()) {
        return false;
    }
    erase(it);
    return true;
}

void ServerRegistry::checked(const std::string& host, std::uint16_t port, bool answered,
                             Clock::time_point now) {
    const auto it = servers_.find(key(host, port));
    if (it == servers_.end()) {
        return; // expired meanwhile
    }
    // heard is left alone: answering a check does not extend an entry's life, only a new
    // announcement does.
    it->second.checking = false;
    it->second.checkedAt = now;
    it->second.alive = answered;
}

void ServerRegistry::expire(Clock::time_point now) {
    for (auto it = servers_.begin(); it != servers_.end();) {
        // Taken before the erase, which invalidates only the iterator of the removed entry.
        const auto next = std::next(it);
        if (expired(it->second, now)) {
            erase(it);
        }
        it = next;
    }
}

std::vector<std::string> ServerRegistry::listEntries(std::size_t most, Clock::time_point now) {
    std::vector<const Server*> open;
    for (const auto& [k, s] : servers_) {
        if (s.alive && !expired(s, now) && s.announcement.players < s.announcement.capacity) {
            open.push_back(&s);
        }
    }
    // Stable on the key order of the map, so that equals keep one order to take turns in.
    std::stable_sort(open.begin(), open.end(), [](const Server* a, const Server* b) {
        return a->announcement.players < b->announcement.players;
    });
    const std::uint64_t turn = turn_++;
    for (auto first = open.begin(); first != open.end();) {
        const int players = (*first)->announcement.players;
        const auto last = std::find_if(first, open.end(), [players](const Server* s) {
            return s->announcement.players != players;
        });
        // At least 1, since the group contains its own first element, so the modulo below never
        // divides by zero. With equals A, B, C and most 2, turns 0, 1 and 2 rotate by 0, 2 and 1,
        // listing A B, then C A, then B C.
        const auto n = static_cast<std::uint64_t>(last - first);
        // Each list starts where the one before left off among equals.
        std::rotate(first, first + static_cast<std::ptrdiff_t>((turn * most) % n), last);
        first = last;
    }
    std::vector<std::string> entries;
    for (const Server* s : open) {
        if (entries.size() >= most) {
            break;
        }
        entries.push_back(s->announcement.name + ':' + s->announcement.host);
    }
    return entries;
}

} // namespace server
