/*
 * Settles the announcing options in one pass: first it refuses those that belong to the other
 * role, then it splits the addresses, settles the host players are told, and last reads the shared
 * secret. Later steps use what earlier ones filled in, such as the announce address that the last
 * test looks at, so the order matters. The first misfit is printed and ends the pass with false,
 * with the fields set so far left as they are.
 */
#include "shell/federation/AnnounceOptions.h"

#include "logic/federation/Announcement.h"
#include "shell/config/DefaultPaths.h"
#include "shell/federation/AnnounceSecret.h"
#include "shell/ops/ServerLog.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace server {

namespace {

bool everyAddress(const std::string& address) {
    return address == "0.0.0.0" || address == "::";
}

// HOST:PORT, or HOST alone with the default port; false when it is neither.
bool splitHostPort(const std::string& text, std::uint16_t defaultPort, std::string& host,
                   std::uint16_t& port) {
    // The last colon divides the text: "master:7000" gives host "master" and port 7000. Without a
    // colon, substr takes the whole text and the default port stands. ":7000" leaves the host
    // empty and so fails at the end.
    const std::size_t colon = text.rfind(':');
    host = text.substr(0, colon);
    port = defaultPort;
    if (colon != std::string::npos) {
        const long p = std::strtol(text.c_str() + colon + 1, nullptr, 10);
        // strtol gives 0 for text without digits, so "master:" and "master:x" are refused here
        // along with port 0. The upper bound keeps the cast to 16 bits from wrapping: 65537 would
        // become 1.
        if (p <= 0 || p > 65535) {
            return false;
        }
        port = static_cast<std::uint16_t>(p);
    }
    return !host.empty();
}

} // namespace

bool settleAnnouncing(ServerOptions& o) {
    using Role = ServerOptions::Role;
    const auto refuse = [](const char* why) {
        optionError(why);
        return false;
    };
    if (o.role == Role::game && !o.announceListen.empty()) {
        return refuse("--announce-listen is a master's; this is a game server (--role game)");
    }
    if (o.role == Role::master && !o.announceTo.empty()) {
        return refuse("--announce-to is a game server's; this is a master (--role master)");
    }
    if (!o.announceListen.empty()) {
        if (!splitHostPort(o.announceListen, kDefaultAnnouncePort, o.announceAddress,
                           o.announcePort)) {
            return refuse("--announce-listen wants address:port");
        }
    } else if (o.role == Role::master) {
        // A master given no --announce-listen takes announcements on the address it listens on for
        // players, at the default announce port.
        o.announceAddress = o.address;
        o.announcePort = kDefaultAnnouncePort;
    }
    // Only the form is tested here; the split host and port are dropped and announceTo keeps its
    // texts.
    for (const std::string& master : o.announceTo) {
        std::string host;
        std::uint16_t port = 0;
        if (!splitHostPort(master, kDefaultAnnouncePort, host, port)) {
            return refuse("--announce-to wants HOST or HOST:PORT");
        }
    }
    if (o.publicHost.empty() && !o.announceTo.empty()) {
        if (everyAddress(o.address)) {
            return refuse("announcing a server that listens on every address needs "
                          "--public-host, the host players reach it at");
        }
        o.publicHost = o.address;
    }
    if (!o.publicHost.empty() && !listableHost(o.publicHost)) {
        return refuse("--public-host wants a host name or IPv4 address");
    }
    // Here nothing is announced, or the step above would have set publicHost or refused. The
    // server's own list still needs an address, which --public-host or a --server entry can give;
    // a command run shows no list.
    if (o.role != Role::master && everyAddress(o.address) && o.publicHost.empty() &&
        o.servers.empty() && o.command.empty()) {
        return refuse("--listen on every address leaves the server list without an address "
                      "players reach this server at: give --public-host HOST or --server "
                      "NAME:HOST");
    }
    // The default file is filled in only when neither source is named: beside a named variable it
    // would make loadAnnounceSecret refuse the pair as both given.
    if (o.announceSecretFile.empty() && o.announceSecretEnv.empty()) {
        o.announceSecretFile = credentialPath("announce-secret");
    }
    std::string why;
    // The commands (backup, admin) announce nothing: a secret only the service can read is no
    // error there.
    if (!o.rereading && o.command.empty() &&
        !loadAnnounceSecret(o.announceSecretFile, o.announceSecretEnv, o.announceSecret, why)) {
        optionError(why);
        return false;
    }
    // Without the secret, anyone could fill the list and name any address for the master to
    // connect to: that takes the host's word for it.
    if (!o.rereading && o.command.empty() && !o.announceAddress.empty() &&
        o.announceSecret.empty() && o.openAnnouncing == 0) {
        return refuse("a master takes announcements with the shared secret "
                      "(--announce-secret-file or --announce-secret-env), or with "
                      "--open-announcing from anyone");
    }
    return true;
}

} // namespace server
