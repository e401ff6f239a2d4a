// The secret a master and its game servers share: read once from a file or an environment
// variable (never from the command line, where any user's ps shows it), never logged. It never
// crosses the network either: a game server proves it holds it with a code over the master's
// nonce and its announcement, which the master compares in constant time.
#pragma once

#include "logic/federation/Announcement.h"

#include <string>
#include <string_view>

namespace server {

// Reads the secret from file or, failing that, from the variable env; both empty leaves it
// empty. Returns false with why when a source is named but gives no secret, or both are named.
bool loadAnnounceSecret(const std::string& file, const std::string& env, std::string& secret,
                        std::string& why);

// A fresh nonce for one greeting, in hex.
std::string announceNonce();
// The code, in hex, that proves the secret over the nonce and the announcement.
std::string announcementCode(const std::string& secret, std::string_view nonce,
                             const Announcement& a);
// Whether code (hex, as received) is the one for this nonce and announcement, compared in
// constant time.
bool announcementCodeMatches(const std::string& secret, std::string_view nonce,
                             const Announcement& a, std::string_view code);

} // namespace server
