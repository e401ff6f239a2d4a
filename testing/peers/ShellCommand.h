// A shell command for the test and benchmark set-ups that drive ip, nft and the like.
#pragma once

#include <string>

namespace support {

// Runs command in the shell; out holds what it wrote to both streams. Its exit status, or -1
// when it could not be run or ended by a signal.
int runShell(const std::string& command, std::string& out);

} // namespace support
