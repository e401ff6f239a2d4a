/*
 * Works out default file places from the environment at each call, remembering nothing. Every
 * function tries its candidates in a fixed order and returns the first that fits. They only build
 * names and look at what exists: no folder or file is created here, so a returned path may not
 * exist yet.
 */
#include "shell/config/DefaultPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace server {

std::string defaultDatabasePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    // A relative value is passed over, as the XDG rules ask; otherwise the database would move
    // with the working directory.
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/quorbel-lobby/accounts.db";
}

std::string defaultAdminSocketPath(std::uint16_t port) {
    if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
        // systemd separates several folders by colons: "/run/a:/run/b" gives "/run/a", and without
        // a colon substr keeps the whole text.
        const std::string first = std::string(runtime).substr(0, std::string(runtime).find(':'));
        return first + "/admin.sock";
    }
    // With an error code, a folder that cannot be looked at counts as missing instead of throwing.
    std::error_code ignored;
    if (std::filesystem::is_directory("/run/quorbel-lobby-server", ignored)) {
        return "/run/quorbel-lobby-server/admin.sock";
    }
    // Named by the port: one user may run several servers on the machine.
    const std::string name = "/quorbel-lobby-server/admin-" + std::to_string(port) + ".sock";
    const char* user = std::getenv("XDG_RUNTIME_DIR");
    if (user != nullptr && user[0] == '/') {
        return std::string(user) + name;
    }
    const std::string own = "/run/user/" + std::to_string(::getuid());
    if (std::filesystem::is_directory(own, ignored)) {
        return own + name;
    }
    return "/tmp/quorbel-lobby-server-" + std::to_string(::getuid()) + "/admin-" +
           std::to_string(port) + ".sock";
}

std::string credentialPath(const char* name) {
    const char* folder = std::getenv("CREDENTIALS_DIRECTORY");
    if (folder == nullptr || *folder == '\0') {
        return "";
    }
    const std::string path = std::string(folder) + "/" + name;
    std::error_code ignored;
    return std::filesystem::is_regular_file(path, ignored) ? path : "";
}

} // namespace server
