// The --config file as the command line reads it: a key the table does not know, or a file
// that is no config file at all, stops the parse with the file, line and key named, instead of
// leaving every option it meant to set at its default.
#include "shell/config/CommandLine.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

// Writes a config text to a file, runs the server's option parser on a command line naming that
// file, and checks the outcome. ConfigFile::parse() does all of this and hands back the result,
// exit code, captured error text and filled options as one value. The tests then cover refused
// texts, the accepted syntax, and keys set in both places. The file is rewritten by each parse and
// removed after each test.
struct Parsed {
    bool ok = false;
    int exitCode = 0;
    std::string errors;
    server::ServerOptions options;
};

class ConfigFile : public testing::Test {
protected:
    void TearDown() override { std::remove(path_.c_str()); }

    Parsed parse(const std::string& text, std::vector<std::string> args = {}) {
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the parser opens the file.
        std::ofstream(path_, std::ios::binary) << text;
        args.insert(args.begin(), {"quorbel-lobby-server", "--config", path_});
        // These pointers reach into the strings of args, so args must be complete before the loop
        // and stay unchanged until the parser returns.
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        Parsed p;
        testing::internal::CaptureStderr();
        p.ok =
            server::parseOptions(static_cast<int>(argv.size()), argv.data(), p.options, p.exitCode);
        p.errors = testing::internal::GetCapturedStderr();
        return p;
    }

    // The process id keeps test processes running side by side from overwriting each other's file.
    const std::string path_ =
        testing::TempDir() + "lobby-config-test-" + std::to_string(::getpid()) + ".conf";
};

std::string randomBytes() {
    // The fixed seed gives the same 4096 bytes on every run, so a failure can be repeated.
    std::mt19937 bytes(24);
    std::string out;
    for (int i = 0; i < 4096; ++i) {
        out += static_cast<char>(bytes() & 0xff);
    }
    return out;
}

TEST_F(ConfigFile, WhatIsNoSettingOfTheTableIsRefusedWithItsLineNamed) {
    struct Case {
        const char* what;
        std::string text;
        std::string named; // in the error
    };
    // The typo follows a valid line and an empty one, so its :3: also checks that empty lines are
    // counted.
    const std::vector<Case> cases = {
        {"a typo", "max-connections = 5\n\nmax-conections = 3\n",
         ":3: unknown option \"max-conections\""},
        {"the --config option itself", "config = /etc/other.conf\n", "unknown option config"},
        {"a short name", "l = 127.0.0.1:1\n", "unknown option l"},
        {"a web page",
         "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>x</title></head>\n",
         ":1: not a 'name = value' line"},
        {"random bytes", randomBytes(), ":1: "},
        {"a list without its end", "server = [\"A:a\",\n\"B:b\"\n", "has no ]"},
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.what;
        EXPECT_NE(p.exitCode, 0) << c.what;
        // Searching backwards from position 0 can match just at the start, so this asks that the
        // error begin with the file's path.
        EXPECT_EQ(p.errors.rfind(path_ + ":", 0), 0U) << c.what << ": " << p.errors;
        EXPECT_NE(p.errors.find(c.named), std::string::npos) << c.what << ": " << p.errors;
    }
}

TEST_F(ConfigFile, CommentsListsAndQuotesAreRead) {
    // A # starts a comment after a value but is kept inside either kind of quotes, and a list may
    // span lines in brackets or stand bare with commas.
    const Parsed p = parse("# the host's own\n"
                           "; also a comment\n"
                           "server = [\"A:a.example\",\n"
                           "          \"B:b.example\"] # two\n"
                           "announce-to = one.example, two.example:10009\n"
                           "name = \"Hash # House\" # the name\n"
                           "postgres = 'host=db password=x#y'\n"
                           "max-queued-bytes=4096\n",
                           {"--role", "game"});
    ASSERT_TRUE(p.ok) << p.errors;
    EXPECT_EQ(p.options.servers, (std::vector<std::string>{"A:a.example", "B:b.example"}));
    EXPECT_EQ(p.options.announceTo, (std::vector<std::string>{"one.example", "two.example:10009"}));
    EXPECT_EQ(p.options.name, "Hash # House");
    EXPECT_EQ(p.options.postgres, "host=db password=x#y");
    EXPECT_EQ(p.options.maxQueuedBytes, 4096U);
    // The role comes from the command line alone, so it overrides nothing in the file.
    EXPECT_TRUE(p.options.overridden.empty());
}

TEST_F(ConfigFile, AKeyTheCommandLineAlsoSetsTakesTheCommandLinesValueAndIsNoted) {
    const Parsed p =
        parse("pace-ms = 40\nname = File\npace-ms = 41\n", {"--pace-ms", "2", "--stall-ms", "9"});
    ASSERT_TRUE(p.ok) << p.errors;
    EXPECT_EQ(p.options.paceMs, 2);
    EXPECT_EQ(p.options.name, "File");
    // pace-ms stands twice in the file but is noted once, and stall-ms, absent from the file, is
    // not noted.
    EXPECT_EQ(p.options.overridden, (std::vector<std::string>{"pace-ms"}));
}

} // namespace
