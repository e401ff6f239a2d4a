/*
 * Turns arguments into a choice of what to run. One scan looks only for help and version words and
 * passes over the rest; the full reading goes in order, stops at the first argument that settles
 * the outcome, and stores the master host.
 */
#include "commandLine.h"

namespace core {

CommandLine askedForHelpOrVersion(const std::vector<std::string>& args) {
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            return CommandLine::help;
        }
        if (a == "--version") {
            return CommandLine::version;
        }
    }
    return CommandLine::run;
}

CommandLine readCommandLine(const std::vector<std::string>& args, Constants& constants,
                            std::string& message) {
    constexpr std::string_view masterEquals = "--master=";
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::string host;
        if (a == "--help" || a == "-h") {
            return CommandLine::help;
        }
        if (a == "--version") {
            return CommandLine::version;
        }
        if (a == "--master") {
            if (i + 1 == args.size()) {
                message = "--master needs a host";
                return CommandLine::wrong;
            }
            // Steps past the value, so the loop does not read it as an option.
            host = args[++i];
        } else if (a.compare(0, masterEquals.size(), masterEquals) == 0) {
            // "--master=abc" gives "abc"; a bare "--master=" gives an empty host, refused below.
            host = a.substr(masterEquals.size());
        } else {
            message = "unknown argument " + a;
            return CommandLine::wrong;
        }
        if (host.empty()) {
            message = "--master needs a host";
            return CommandLine::wrong;
        }
        // With several hosts the last one wins.
        constants.masterHost = host;
    }
    return CommandLine::run;
}

} // namespace core
