// The client's command line: none runs it as built; --master HOST points it at another master,
// so that a packaged client reaches a host's own master without a rebuild.
#pragma once

#include "Constants.h"

#include <string>
#include <vector>

namespace core {

enum class CommandLine { run, help, version, wrong };

inline constexpr const char* kUsageText =
    "usage: quorbel-lobby [--master HOST]\n"
    "       quorbel-lobby --version\n"
    "  --master HOST  the master server to ask for the game servers (default: the built-in "
    "one)\n";

// --help or --version among args: answered before the toolkit starts, which needs a display.
CommandLine askedForHelpOrVersion(const std::vector<std::string>& args);

// args: what follows the program's name (the toolkit's own options already taken out). Sets
// what they name in constants; on wrong, message says why.
CommandLine readCommandLine(const std::vector<std::string>& args, Constants& constants,
                            std::string& message);

} // namespace core
