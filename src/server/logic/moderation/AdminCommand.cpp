/*
 * Turns a moderator's line into a command or into the text that refuses it: splitWords cuts the
 * line, and parseAdminCommand matches the verb together with the number of words. Small helpers
 * then check the name, address or duration and fill in one shared command, so a failed check
 * returns only its message. Nothing is carried out here.
 */
#include "logic/moderation/AdminCommand.h"

#include "logic/moderation/BanList.h"

#include "MessageCatalogue.h"

#include <cctype>
#include <sstream>

namespace server {

std::optional<std::int64_t> parseDuration(const std::string& text, bool& ok) {
    ok = false;
    if (text == "forever") {
        ok = true;
        return std::nullopt;
    }
    // At least one digit and a unit, at most eleven digits: even 99999999999d comes to about
    // 8.6e15 seconds, so neither the sum nor the product can overflow 64 bits.
    if (text.size() < 2 || text.size() > 12) {
        return std::nullopt;
    }
    std::int64_t n = 0;
    // Takes in all but the last character, the unit: 15m gives 1, then 15, and 15 * 60 = 900.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            return std::nullopt;
        }
        n = n * 10 + (text[i] - '0');
    }
    std::int64_t unit = 0;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    if (n <= 0) {
        return std::nullopt;
    }
    ok = true;
    return n * unit;
}

std::vector<std::string> splitWords(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

std::variant<AdminCommand, std::string> parseAdminCommand(const std::vector<std::string>& words) {
    using V = AdminCommand::Verb;
    const std::string usage = "usage: list | kick NAME | ban NAME [DURATION] | unban NAME | "
                              "ban-address ADDRESS DURATION | unban-address ADDRESS";
    if (words.empty()) {
        return usage;
    }
    const std::string& verb = words[0];
    AdminCommand c;
    // Reads words[1] unchecked, so each caller tests the word count first. Returns a copy of c, so
    // a duration has to be in it before the call.
    const auto name = [&](V v) -> std::variant<AdminCommand, std::string> {
        if (!messages::validCredential(words[1]) || words[1].empty()) {
            return "not a user name: " + words[1];
        }
        c.verb = v;
        c.target = words[1];
        return c;
    };
    const auto address = [&](V v) -> std::variant<AdminCommand, std::string> {
        c.verb = v;
        c.target = canonicalAddress(words[1]);
        if (c.target.empty()) {
            return "not an address: " + words[1];
        }
        return c;
    };
    const auto duration = [&](const std::string& text) -> std::optional<std::string> {
        bool ok = false;
        c.seconds = parseDuration(text, ok);
        if (!ok) {
            return "not a duration (90s, 15m, 2h, 7d or forever): " + text;
        }
        return std::nullopt;
    };
    if (verb == "list" && words.size() == 1) {
        c.verb = V::list;
        return c;
    }
    if (verb == "kick" && words.size() == 2) {
        return name(V::kick);
    }
    if (verb == "unban" && words.size() == 2) {
        return name(V::unban);
    }
    if (verb == "ban" && (words.size() == 2 || words.size() == 3)) {
        if (words.size() == 3) {
            // A message here means failure; forever succeeds with the seconds left empty, just as
            // when no duration is given.
            if (auto why = duration(words[2])) {
                return *why;
            }
        }
        return name(V::ban);
    }
    if (verb == "ban-address" && words.size() == 3) {
        if (auto why = duration(words[2])) {
            return *why;
        }
        return address(V::banAddress);
    }
    if (verb == "unban-address" && words.size() == 2) {
        return address(V::unbanAddress);
    }
    return usage;
}

} // namespace server
