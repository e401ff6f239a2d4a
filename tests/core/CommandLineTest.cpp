// The client's command line: nothing runs it as built, --master names another master, anything
// else is refused with a reason.
#include "commandLine.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, MasterOverridesTheBuiltInHostAndAnythingElseIsRefused) {
    struct Case {
        std::vector<std::string> args;
        core::CommandLine result;
        std::string master; // as set, when run
    };
    // Taken from a default Constants, so the test still holds when the built-in host changes.
    const std::string builtIn = core::Constants{}.masterHost;
    // Both spellings of the option are covered, each with and without a value; a bare host is
    // wrong too, since it needs the option before it.
    const std::vector<Case> cases = {
        {{}, core::CommandLine::run, builtIn},
        {{"--master", "lobby.example.org"}, core::CommandLine::run, "lobby.example.org"},
        {{"--master=10.0.0.7"}, core::CommandLine::run, "10.0.0.7"},
        {{"--master"}, core::CommandLine::wrong, ""},
        {{"--master="}, core::CommandLine::wrong, ""},
        {{"lobby.example.org"}, core::CommandLine::wrong, ""},
        {{"--help"}, core::CommandLine::help, ""},
        {{"--version"}, core::CommandLine::version, ""},
    };
    for (const Case& c : cases) {
        // Fresh for each row, so a host set by one row cannot leak into the next.
        core::Constants constants;
        std::string message;
        const auto result = core::readCommandLine(c.args, constants, message);
        EXPECT_EQ(result, c.result) << testing::PrintToString(c.args);
        if (result == core::CommandLine::run) {
            EXPECT_EQ(constants.masterHost, c.master);
        }
        // Only the presence of a reason is checked, so its wording can change freely.
        if (result == core::CommandLine::wrong) {
            EXPECT_FALSE(message.empty());
        }
    }
}

} // namespace
