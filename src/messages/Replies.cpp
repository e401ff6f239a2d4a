/*
 * Builds the replies a client gets before the lobby and reads the server list and credential
 * replies back. The list is written with a separator after each entry, and the reader relies on
 * that to tell a finished entry from a cut one.
 */
#include "Replies.h"

#include "JoinedList.h"
#include "Limits.h"

namespace messages {

namespace {
std::string pair(std::string_view word, std::string_view result) {
    std::string m(word);
    m += fieldSeparator;
    m.append(result);
    return m;
}
} // namespace

std::string okReply() {
    return std::string(reply::ok);
}

std::string failReply() {
    return std::string(reply::fail);
}

std::string versionRefusal() {
    return "refused: this server speaks version " + std::to_string(version::major) + '.' +
           std::to_string(version::minor) + '.' + std::to_string(version::revision);
}

std::string serverListEntry(std::string_view name, std::string_view host) {
    std::string e(name);
    e += partSeparator;
    e.append(host);
    return e;
}

std::string serverList(const std::vector<std::string>& entries) {
    return joinedList({}, entries, fieldSeparator);
}

std::string serverList(const std::vector<std::string>& entries, std::size_t maxBytes) {
    return joinedList({}, entries, fieldSeparator, maxBytes);
}

std::vector<Fields> readServerList(std::string_view list) {
    // "a:h1,b:h2," is cut into "a:h1", "b:h2" and an empty piece. The loop stops before that last
    // piece; writing p + 1 on the left also keeps the unsigned comparison right at small sizes.
    const Fields pieces = splitFields(list, fieldSeparator);
    std::vector<Fields> entries;
    for (std::size_t p = 0; p + 1 < pieces.size(); ++p) {
        entries.push_back(splitFields(pieces[p], partSeparator));
    }
    return entries;
}

std::string accountReply(bool created) {
    return pair(reply::create, created ? reply::ok : reply::fail);
}

std::string loginReply(bool loggedIn) {
    return pair(reply::login, loggedIn ? reply::ok : reply::fail);
}

CredentialReply readCredentialReply(std::string_view message) {
    const Fields fields = splitFields(message, fieldSeparator);
    // Read first, because field fails when the message has no separator; no half-filled reply is
    // returned.
    const std::string& result = field(fields, 1);
    return {fields[0], result};
}

} // namespace messages
