#include "shell/config/DefaultPaths.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace server {

std::string defaultDatabasePath() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (data != nullptr && data[0] == '/') {
        base = data;
    } else {
        const char* home = std::getenv("HOME");
        base = std::string(home != nullptr ? home : ".") + "/.local/share";
    }
    return base + "/quorbel-lobby/accounts.db";
}

std::string defaultAdminSocketPath() {
    if (const char* runtime = std::getenv("RUNTIME_DIRECTORY"); runtime != nullptr && *runtime) {
        const std::string first = std::string(runtime).substr(0, std::string(runtime).find(':'));
        return first + "/admin.sock";
    }
    std::error_code ignored;
    if (std::filesystem::is_directory("/run/quorbel-lobby-server", ignored)) {
        return "/run/quorbel-lobby-server/admin.sock";
    }
    const char* user = std::getenv("XDG_RUNTIME_DIR");
    if (user != nullptr && user[0] == '/') {
        return std::string(user) + "/quorbel-lobby-server/admin.sock";
    }
    return "/tmp/quorbel-lobby-server-" + std::to_string(::getuid()) + "/admin.sock";
}

} // namespace server
