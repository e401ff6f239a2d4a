#include "shell/config/OptionChanges.h"

#include <map>
#include <set>
#include <sstream>

namespace server {

namespace {

const std::set<std::string> kRestartOnly = {
    "listen", "database", "hash-cost", "admin-socket", "role", "announce-listen", "announce-to",
    "expire-after-s", "announcements-per-minute",
    // Set up at start too: the relay threads, and the announce secret, whose environment
    // variable is gone once read.
    "relay-threads", "public-host", "announce-secret-file", "announce-secret-env",
    // The account store and its leases.
    "postgres", "postgres-password-file", "lease-s", "lease-renew-s", "ban-refresh-s",
    // The metrics and status listener is bound at start.
    "metrics-listen"};
// A connection string may hold a password: the log only says that it changed.
const std::set<std::string> kSecret = {"postgres"};

// The "name=value" lines of the main options; the commands' sections are left out.
std::map<std::string, std::string> settings(const std::string& text) {
    std::map<std::string, std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            break;
        }
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            out[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    return out;
}

} // namespace

std::vector<OptionChange> optionChanges(const ServerOptions& before, const ServerOptions& after) {
    const auto a = settings(before.settingsText);
    const auto b = settings(after.settingsText);
    std::vector<OptionChange> out;
    for (const auto& [name, value] : b) {
        const auto old = a.find(name);
        const std::string was = old == a.end() ? "" : old->second;
        if (was != value && name != "config") {
            const bool secret = kSecret.count(name) != 0;
            out.push_back({name, secret ? "(hidden)" : was, secret ? "(hidden)" : value,
                           kRestartOnly.count(name) != 0});
        }
    }
    return out;
}

ServerOptions reloadable(const ServerOptions& running, const ServerOptions& fresh) {
    ServerOptions o = fresh;
    o.address = running.address;
    o.port = running.port;
    o.database = running.database;
    o.hashCost = running.hashCost;
    o.adminSocket = running.adminSocket;
    // The master's desk and the announcer are set up at start.
    o.role = running.role;
    o.announceAddress = running.announceAddress;
    o.announcePort = running.announcePort;
    o.announceTo = running.announceTo;
    o.expireAfterS = running.expireAfterS;
    o.announcementsPerMinute = running.announcementsPerMinute;
    o.relayThreads = running.relayThreads;
    o.publicHost = running.publicHost;
    o.announceSecret = running.announceSecret;
    o.rereading = false;
    o.postgres = running.postgres;
    o.postgresPasswordFile = running.postgresPasswordFile;
    o.leaseS = running.leaseS;
    o.leaseRenewS = running.leaseRenewS;
    o.banRefreshS = running.banRefreshS;
    o.statusListen = running.statusListen;
    o.statusAddress = running.statusAddress;
    o.statusPort = running.statusPort;
    return o;
}

} // namespace server
