// The form names are compared in: "Bob" and "bob" are one user, for logins, bans and kicks.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>

namespace server {

inline std::string foldedName(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace server
