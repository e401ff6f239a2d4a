/*
 * Reads the command line before building the form, so help (exit 0, stdout) and a wrong argument
 * (exit 2, stderr) end the program without a window; otherwise the exit code is that of Qt's event
 * loop.
 */
#include "Form1.h"
#include "commandLine.h"

#include <QApplication>

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // Qt takes its own options (-platform and the like) out of argc and argv.
    QApplication app(argc, argv);
    core::Constants constants;
    std::string message;
    switch (core::readCommandLine(std::vector<std::string>(argv + 1, argv + argc), constants,
                                  message)) {
    case core::CommandLine::run: break;
    case core::CommandLine::help: std::fputs(core::kUsageText, stdout); return 0;
    case core::CommandLine::wrong:
        std::fprintf(stderr, "quorbel-lobby: %s\n%s", message.c_str(), core::kUsageText);
        return 2;
    }
    // constants is moved from here, so later code must not read it.
    ui::Form1 form(std::move(constants));
    form.show();
    return QApplication::exec();
}
