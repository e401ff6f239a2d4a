// Text a player chose, made safe for one line of the log: it cannot end the line, forge
// another, or close the quotes it is shown in.
#pragma once

#include <string>
#include <string_view>

namespace server {

// Printable ASCII is kept as it is; a backslash, a double quote and every other byte are
// written as \\, \" and \xNN.
std::string logText(std::string_view text);

} // namespace server
