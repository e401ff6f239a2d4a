// What the servers answer before the lobby: the version reply or refusal, the server list, and
// the replies to an account or a login; plus the plain words every later reply is made of.
#pragma once

#include "Fields.h"
#include "Separators.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace messages {

// The words replies are recognised by (exact, case-sensitive).
namespace reply {
inline constexpr std::string_view ok = "ok";
inline constexpr std::string_view fail = "fail";
inline constexpr std::string_view create = "create";
inline constexpr std::string_view login = "login";
inline constexpr std::string_view allReady = "allready";
inline constexpr std::string_view notReady = "notready";
inline constexpr std::string_view start = "start";
// A lobby list begins with these five characters and may continue with anything.
inline constexpr std::string_view lobbyListPrefix = "ok,1,";
} // namespace reply

// "ok" and "fail", as whole messages: the version reply, the reply to a game's creation, the
// lobby's failure.
std::string okReply();
std::string failReply();
// Anything but "ok" refuses the client's version; the client only shows its own text.
std::string versionRefusal();

// "name:host" entries, each followed by ",".
std::string serverListEntry(std::string_view name, std::string_view host);
// Entries already written "name:host".
std::string serverList(const std::vector<std::string>& entries);
// The same with as many entries, in their order, as fit in maxBytes.
std::string serverList(const std::vector<std::string>& entries, std::size_t maxBytes);
// The parts of each entry; what follows the last "," is never an entry.
std::vector<Fields> readServerList(std::string_view list);

// "create,ok" / "create,fail" and "login,ok" / "login,fail".
std::string accountReply(bool created);
std::string loginReply(bool loggedIn);
struct CredentialReply {
    std::string word;   // "create" or "login"
    std::string result; // "ok" or "fail", or anything the server wrote
};
// Fails with FieldError when there is no second field.
CredentialReply readCredentialReply(std::string_view message);

} // namespace messages
