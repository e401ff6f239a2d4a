/*
 * Writes and reads the lines of the announce exchange, and holds the rules for hosts and names.
 * The reader takes the fields off the front of the line in the order the writer put them, leaving
 * the name as the remainder. The code input is built with the same writer, so both ends compute
 * over identical bytes.
 */
#include "logic/federation/Announcement.h"

#include "Fields.h"

#include <cctype>
#include <vector>

namespace server {

namespace {

constexpr std::string_view kGreetingWord = "quorbel-master 1 ";
constexpr std::string_view kAnnounceWord = "announce 1 ";

bool printable(unsigned char c) {
    return c >= 0x20 && c < 0x7F;
}

// Cuts off the next space-separated word of rest.
std::optional<std::string_view> word(std::string_view& rest) {
    // A word counts only with a space after it, so a line that stops early fails here, as do two
    // spaces in a row.
    const std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || space == 0) {
        return std::nullopt;
    }
    const std::string_view w = rest.substr(0, space);
    rest.remove_prefix(space + 1);
    return w;
}

template <typename Number> std::optional<Number> number(std::optional<std::string_view> w) {
    // Nine characters at most keep the value within an int: 999999999 still fits.
    if (!w || w->size() > 9) {
        return std::nullopt;
    }
    return messages::parseNumber<Number>(*w);
}

} // namespace

std::string announceGreeting(std::string_view nonce) {
    std::string line(kGreetingWord);
    line.append(nonce);
    line += '\n';
    return line;
}

std::optional<std::string> readAnnounceGreeting(std::string_view line) {
    if (line.substr(0, kGreetingWord.size()) != kGreetingWord) {
        return std::nullopt;
    }
    line.remove_prefix(kGreetingWord.size());
    // The nonce is one to 64 hex digits; upper case is accepted too.
    if (line.empty() || line.size() > 64) {
        return std::nullopt;
    }
    for (const char c : line) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0) {
            return std::nullopt;
        }
    }
    return std::string(line);
}

std::string announcementLine(const Announcement& a, std::string_view mac) {
    std::string line(kAnnounceWord);
    line += std::to_string(a.port) + ' ' + std::to_string(a.players) + ' ' +
            std::to_string(a.capacity) + ' ' + a.host + ' ';
    line.append(mac.empty() ? "-" : mac);
    line += ' ';
    // A line break inside the name would end the line early, so such bytes become "_".
    for (const char c : a.name) {
        line += printable(static_cast<unsigned char>(c)) ? c : '_';
    }
    line += '\n';
    return line;
}

std::optional<ReadAnnouncement> readAnnouncementLine(std::string_view line) {
    if (line.size() > kMaxAnnounceLine || line.substr(0, kAnnounceWord.size()) != kAnnounceWord) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(kAnnounceWord.size());
    ReadAnnouncement r;
    // Each call shortens rest, so these reads must keep the order of the fields.
    const auto port = number<std::uint16_t>(word(rest));
    const auto players = number<int>(word(rest));
    const auto capacity = number<int>(word(rest));
    const auto host = word(rest);
    const auto mac = word(rest);
    if (!port || *port == 0 || !players || *players < 0 || !capacity || *capacity < 0 || !host ||
        !mac || rest.empty() || !listableHost(*host)) {
        return std::nullopt;
    }
    // What is left is the name, spaces included.
    for (const char c : rest) {
        if (!printable(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    r.announcement = {std::string(rest), std::string(*host), *port, *players, *capacity};
    r.mac = std::string(*mac);
    return r;
}

std::string announcementCodeInput(std::string_view nonce, const Announcement& a) {
    std::string input(nonce);
    input += '\n';
    // The "-" stands where the code will go, since the code cannot cover itself. The writer has
    // already replaced unprintable bytes, so the reader, who gets the name with "_" in it, arrives
    // at the same input.
    input += announcementLine(a, "-");
    return input;
}

bool listableHost(std::string_view host) {
    if (host.empty() || host.size() > kMaxAnnouncedHost || host.front() == '-' ||
        host.front() == '.') {
        return false;
    }
    for (const char c : host) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) == 0 && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

std::string listableName(std::string_view name) {
    std::string safe;
    // Each byte gives exactly one, so the cut holds for the result: "a,b:c" becomes "a_b_c".
    for (const char c : name.substr(0, kMaxAnnouncedName)) {
        const auto u = static_cast<unsigned char>(c);
        safe += printable(u) && c != ',' && c != ':' ? c : '_';
    }
    return safe.empty() ? "_" : safe;
}

} // namespace server
