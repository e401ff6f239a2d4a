// A file the server reads once at start (a secret, a password, its options): one that is
// missing, a folder, empty or unreadable stops the start with a message saying which, before
// anything reads it.
#pragma once

#include <optional>
#include <string>

namespace server {

// Why path cannot serve as what ("the secret file"), or empty when it can.
std::string startupFileTrouble(const std::string& path, const std::string& what);
// The whole file, or nothing with why set.
std::optional<std::string> readStartupFile(const std::string& path, const std::string& what,
                                           std::string& why);

} // namespace server
