// A --config file the server cannot take whole: at start it does not start, naming the key; on
// SIGHUP it keeps every value it runs with, whatever the file now holds. A key the command line
// also sets is told once, not at every reload.
#include "Service.h"

#include "LobbyClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <random>
#include <string>
#include <vector>

namespace servicetest {
namespace {

using support::LobbyClient;

// Moves on by one character after a match, so overlapping ones count too: "aa" is found twice in
// "aaa".
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++n;
    }
    return n;
}

// Two connections from one address are allowed, a third closed: the limit the file set.
void expectLimitOfTwo(const Service& service) {
    // All three stay open until the function returns, so the first two still count against the
    // limit when the third arrives. Each greeting shows that the server has taken that client in
    // before the next one connects.
    LobbyClient first(service.port());
    ASSERT_TRUE(first.greet());
    LobbyClient second(service.port());
    ASSERT_TRUE(second.greet());
    LobbyClient third(service.port());
    EXPECT_TRUE(third.expectClosed()) << "the limit went back to its default";
}

TEST(ConfigRefusal, AnUnknownKeyStopsTheStartWithTheKeyNamed) {
    Service service;
    // The first line is valid and the misspelled key is on the second, hence the 2 after the file
    // name in the message expected below.
    service.writeFile("lobby.conf", "max-connections-per-address = 2\nmax-conections = 3\n");
    const ProgramResult r = runServerProgram({"--config", service.folder() + "/lobby.conf",
                                              "--listen", "127.0.0.1:1", "--admin-socket", ""});
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.output.find("lobby.conf:2: unknown option \"max-conections\""), std::string::npos)
        << r.output;
}

TEST(ConfigRefusal, AReloadOfWhatIsNoConfigFileKeepsEveryValue) {
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(26);
    std::string bytes;
    for (int i = 0; i < 2048; ++i) {
        bytes += static_cast<char>(random() & 0xff);
    }
    struct Case {
        const char* what;
        std::string text;
        const char* why;
    };
    // The first case puts a valid limit of 16 before the bad key. A reload that applied lines as
    // it read them would take the 16, and the third connection in expectLimitOfTwo would get in.
    const std::vector<Case> cases = {
        {"an unknown key", "max-connections-per-address = 16\nmax-conections = 3\n",
         "unknown option \"max-conections\""},
        {"a web page", "<!DOCTYPE html>\n<html><body><p>Not found</p></body></html>\n",
         "not a 'name = value' line"},
        {"random bytes", bytes, "lobby.conf:1: "},
    };
    // A new server for each case, so that none starts from what an earlier reload left behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Service service;
        service.writeFile("lobby.conf", "max-connections-per-address = 2\n");
        ASSERT_TRUE(service.start({"--config", service.folder() + "/lobby.conf"}));
        service.writeFile("lobby.conf", c.text);
        service.server().signal(SIGHUP);
        // Has to come before the checks below: until the reload has been dealt with, the absence
        // of a changed limit in the log would prove nothing.
        ASSERT_TRUE(service.logged("reload: the options do not parse; nothing changed"))
            << service.server().log();
        EXPECT_TRUE(service.logged(c.why, 0)) << service.server().log();
        EXPECT_FALSE(service.logged("reload: max-connections-per-address", 0));
        expectLimitOfTwo(service);
    }
}

TEST(ConfigRefusal, AKeyTheCommandLineOverridesIsToldOnce) {
    Service service;
    service.writeFile("lobby.conf", "pace-ms = 40\nmax-connections-per-address = 2\n");
    // The two values differ, 40 in the file and 2 on the command line, so taking the file's value
    // on reload would count as a changed option.
    ASSERT_TRUE(service.start({"--config", service.folder() + "/lobby.conf", "--pace-ms", "2"}));
    const std::string told = "config: pace-ms is also on the command line";
    ASSERT_TRUE(service.logged(told)) << service.server().log();
    service.server().signal(SIGHUP);
    // Shows that the reload has run, so a repeated notice would be in the log by the time it is
    // counted.
    ASSERT_TRUE(service.logged("reloaded: 0 option(s) changed")) << service.server().log();
    EXPECT_EQ(occurrences(service.server().log(), told), 1U) << service.server().log();
    // The limit is set in the file alone and did not change, so neither the start nor the reload
    // has reason to mention it.
    EXPECT_EQ(occurrences(service.server().log(), "max-connections-per-address"), 0U);
}

} // namespace
} // namespace servicetest
