/*
 * Runs the lobby window, or prints text and exits when the command line asks for that or is wrong.
 * Arguments are read twice, since the full reading has to wait until Qt has removed its own
 * options.
 */
#include "Form1.h"
#include "commandLine.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

namespace {

int answer(core::CommandLine asked) {
    if (asked == core::CommandLine::version) {
        // LOBBY_VERSION must be a string literal: it is joined to the text at compile time.
        std::puts("quorbel-lobby " LOBBY_VERSION);
    } else {
        std::fputs(core::kUsageText, stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // Before the toolkit, which aborts without a display.
    if (const auto asked =
            core::askedForHelpOrVersion(std::vector<std::string>(argv + 1, argv + argc));
        asked != core::CommandLine::run) {
        return answer(asked);
    }
    // Qt takes its own options (-platform and the like) out of argc and argv.
    QApplication app(argc, argv);
    core::Constants constants;
    std::string message;
    switch (const auto asked = core::readCommandLine(
                std::vector<std::string>(argv + 1, argv + argc), constants, message)) {
    case core::CommandLine::run: break;
    case core::CommandLine::help:
    case core::CommandLine::version: return answer(asked);
    case core::CommandLine::wrong:
        // Errors go to stderr with status 2, while requested help goes to stdout with 0.
        std::fprintf(stderr, "quorbel-lobby: %s\n%s", message.c_str(), core::kUsageText);
        return 2;
    }
    // constants is moved from here, so nothing below may read it.
    ui::Form1 form(std::move(constants));
    form.show();
    return QApplication::exec();
}
