#include "shell/ops/ServerLog.h"

#include <iostream>

namespace server {

void logLine(const std::string& line) {
    std::cerr << "lobby-server: " << line << std::endl;
}

} // namespace server
