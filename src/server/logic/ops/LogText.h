// Text a player chose, made safe for one line of the log: it cannot end the line, forge
// another, or close the quotes it is shown in.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Printable ASCII is kept as it is; a backslash, a double quote and every other byte are
// written as \\, \" and \xNN.
std::string logText(std::string_view text);

// A name as the log shows it: as it is when made of letters and digits alone, else quoted and
// escaped as above, so that a name no client would send cannot pass for other words of the line.
std::string logWord(std::string_view text);

} // namespace server
