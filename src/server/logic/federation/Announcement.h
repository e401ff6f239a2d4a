// What a game server tells a master about itself, and the lines that carry it on the master's
// announce port: the master greets with a nonce, the game server answers with one announcement
// line, the master replies with one line and closes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server {

struct Announcement {
    std::string name;
    std::string host; // the public host players connect to
    std::uint16_t port = 0;
    int players = 0;
    int capacity = 0;
};

// The longest line either side reads; longer ones are no announcement.
inline constexpr std::size_t kMaxAnnounceLine = 512;
inline constexpr std::size_t kMaxAnnouncedName = 32;
inline constexpr std::size_t kMaxAnnouncedHost = 63;

// "quorbel-master 1 NONCE\n", the nonce in lower-case hex.
std::string announceGreeting(std::string_view nonce);
// The nonce of a greeting line (without its "\n"), or nothing.
std::optional<std::string> readAnnounceGreeting(std::string_view line);

// "announce 1 PORT PLAYERS CAPACITY HOST MAC NAME\n": the name last, so that it may hold
// spaces; MAC is "-" without a secret.
std::string announcementLine(const Announcement& a, std::string_view mac);
struct ReadAnnouncement {
    Announcement announcement;
    std::string mac;
};
// An announcement line without its "\n", or nothing when it is not one.
std::optional<ReadAnnouncement> readAnnouncementLine(std::string_view line);
// What the secret's code is computed over: the master's nonce and every announced field.
std::string announcementCodeInput(std::string_view nonce, const Announcement& a);

// A host the client can be handed: a name or IPv4 address of letters, digits, "." and "-".
bool listableHost(std::string_view host);
// A name as the client's server list can carry it: "," and ":" (its separators) and any byte
// outside printable ASCII become "_", and it is cut to kMaxAnnouncedName.
std::string listableName(std::string_view name);

} // namespace server
