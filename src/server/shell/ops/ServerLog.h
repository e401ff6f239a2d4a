// The server's log: one line at a time on standard error. Under systemd's journal each line
// carries its priority as a "<N>" prefix; run by hand, each starts with the local time instead.
#pragma once

#include "logic/ops/LogPriority.h"

#include <string>

namespace server {

void logLine(LogPriority priority, const std::string& line);
inline void logLine(const std::string& line) {
    logLine(LogPriority::info, line);
}
// Why the server cannot start or a command failed: under the program's name by hand, as an
// error under the journal.
void optionError(const std::string& why);
// The same for a text that names its own source, as "FILE:LINE: what" does: never the program's
// name.
void sourcedError(const std::string& text);

} // namespace server
