#include "logic/federation/ServerRegistry.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace server {

std::string ServerRegistry::key(const std::string& host, std::uint16_t port) {
    std::string k = host;
    std::transform(k.begin(), k.end(), k.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return k + ':' + std::to_string(port);
}

bool ServerRegistry::expired(const Server& s, Clock::time_point now) const {
    return now - s.heard >= limits_.expireAfter;
}

std::string ServerRegistry::networkOf(const std::string& address) {
    int dots = 0;
    for (const char c : address) {
        if (c == '.') {
            ++dots;
        } else if (c < '0' || c > '9') {
            return address;
        }
    }
    return dots == 3 ? address.substr(0, address.rfind('.')) : address;
}

void ServerRegistry::erase(std::map<std::string, Server>::iterator it) {
    const auto count = perSource_.find(it->second.source);
    if (count != perSource_.end() && --count->second == 0) {
        perSource_.erase(count);
    }
    const auto inNetwork = perNetwork_.find(networkOf(it->second.source));
    if (inNetwork != perNetwork_.end() && --inNetwork->second == 0) {
        perNetwork_.erase(inNetwork);
    }
    servers_.erase(it);
    sorted_ = false;
}

ServerRegistry::Verdict ServerRegistry::announce(const Announcement& a, const std::string& source,
                                                 Clock::time_point now) {
    if (!listableHost(a.host) || a.port == 0) {
        return {false, false, "not a host the client can reach"};
    }
    const std::string k = key(a.host, a.port);
    auto it = servers_.find(k);
    if (it != servers_.end() && expired(it->second, now)) {
        erase(it);
        it = servers_.end();
    }
    if (it == servers_.end()) {
        if (perSource_[source] >= limits_.maxPerSource) {
            return {false, false, "too many servers from this address"};
        }
        if (limits_.maxPerNetwork != 0 && perNetwork_[networkOf(source)] >= limits_.maxPerNetwork) {
            return {false, false, "too many servers from this network"};
        }
        if (servers_.size() >= limits_.maxServers && !dropOneThatFailed()) {
            return {false, false, "the list is full"};
        }
        Server s;
        s.announcement = a;
        s.announcement.name = listableName(a.name);
        s.source = source;
        s.heard = now;
        s.checking = true;
        servers_.emplace(k, std::move(s));
        ++perSource_[source];
        ++perNetwork_[networkOf(source)];
        sorted_ = false;
        return {true, true, ""};
    }
    Server& s = it->second;
    // Whoever announced a host and port first holds it while it keeps announcing, so that
    // nobody else renames or fills a listed server.
    if (s.source != source) {
        return {false, false, "announced from another address"};
    }
    const std::string name = listableName(a.name);
    if (s.alive && (a.players != s.announcement.players || a.capacity != s.announcement.capacity ||
                    name != s.announcement.name)) {
        sorted_ = false;
    }
    s.announcement = a;
    s.announcement.name = name;
    s.heard = now;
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
    it->second.checking = false;
    it->second.checkedAt = now;
    if (it->second.alive != answered) {
        sorted_ = false;
    }
    it->second.alive = answered;
}

std::vector<Announcement> ServerRegistry::expire(Clock::time_point now) {
    std::vector<Announcement> dropped;
    for (auto it = servers_.begin(); it != servers_.end();) {
        const auto next = std::next(it);
        if (expired(it->second, now)) {
            dropped.push_back(it->second.announcement);
            erase(it);
        }
        it = next;
    }
    return dropped;
}

void ServerRegistry::sortListable() {
    listable_.clear();
    groups_.clear();
    for (const auto& [k, s] : servers_) {
        if (s.alive && s.announcement.players < s.announcement.capacity) {
            listable_.push_back(&s);
        }
    }
    // Stable on the key order of the map, so that equals keep one order to take turns in.
    std::stable_sort(listable_.begin(), listable_.end(), [](const Server* a, const Server* b) {
        return a->announcement.players < b->announcement.players;
    });
    for (std::size_t i = 0; i < listable_.size(); ++i) {
        if (i == 0 ||
            listable_[i]->announcement.players != listable_[i - 1]->announcement.players) {
            groups_.push_back(i);
        }
    }
    sorted_ = true;
}

namespace {

// Where a run of n equals starts in list number turn. Every one of them comes first in turn,
// since the client takes the first of equal latencies; and a run longer than the list goes on
// where the list before left off, shifted by one each time round so that the firsts cover it.
std::size_t turnOffset(std::uint64_t turn, std::size_t most, std::size_t n) {
    if (most >= n) {
        return static_cast<std::size_t>(turn % n);
    }
    const std::uint64_t rounds = n / std::gcd(most, n);
    return static_cast<std::size_t>((turn * most + turn / rounds) % n);
}

} // namespace

std::vector<std::string> ServerRegistry::listEntries(std::size_t most, Clock::time_point now) {
    // Sorted once per change, not per list: a client may ask for the list as often as it likes.
    if (!sorted_) {
        sortListable();
    }
    const std::uint64_t turn = turn_++;
    std::vector<std::string> entries;
    for (std::size_t g = 0; g < groups_.size() && entries.size() < most; ++g) {
        const std::size_t first = groups_[g];
        const std::size_t n = (g + 1 < groups_.size() ? groups_[g + 1] : listable_.size()) - first;
        const std::size_t offset = turnOffset(turn, most, n);
        for (std::size_t i = 0; i < n && entries.size() < most; ++i) {
            const Server* s = listable_[first + (offset + i) % n];
            if (!expired(*s, now)) {
                entries.push_back(s->announcement.name + ':' + s->announcement.host);
            }
        }
    }
    return entries;
}

} // namespace server
