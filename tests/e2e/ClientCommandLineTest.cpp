// The client's --help and --version answer on a machine without a display, as on a server
// where a host checks what is installed.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct Answer {
    int exitCode = -1;
    std::string output;
};

Answer runWithoutDisplay(const std::string& option) {
    const std::string command =
        std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ") + QUORBEL_LOBBY_PATH +
        " " + option + " 2>&1";
    Answer a;
    FILE* out = ::popen(command.c_str(), "r");
    if (out == nullptr) {
        return a;
    }
    char buf[512];
    while (std::fgets(buf, sizeof buf, out) != nullptr) {
        a.output += buf;
    }
    const int status = ::pclose(out);
    a.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return a;
}

TEST(ClientCommandLine, HelpAndVersionNeedNoDisplay) {
    const Answer help = runWithoutDisplay("--help");
    EXPECT_EQ(help.exitCode, 0) << help.output;
    EXPECT_EQ(help.output.rfind("usage: quorbel-lobby", 0), 0U) << help.output;
    const Answer version = runWithoutDisplay("--version");
    EXPECT_EQ(version.exitCode, 0) << version.output;
    EXPECT_EQ(version.output.rfind("quorbel-lobby ", 0), 0U) << version.output;
}

} // namespace
