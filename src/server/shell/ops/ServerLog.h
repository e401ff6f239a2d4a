// The server's log: one line at a time on standard error, under the program's name.
#pragma once

#include <string>

namespace server {

void logLine(const std::string& line);

} // namespace server
