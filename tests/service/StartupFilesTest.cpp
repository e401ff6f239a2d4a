// Every option that names a file the server reads at start, given a folder, an empty file, an
// unreadable file or a missing one: the server says which file and why, and exits non-zero,
// never by an abort and never by starting without it.
#include "Service.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace servicetest {
namespace {

TEST(StartupFiles, AFolderAnEmptyAnUnreadableOrAMissingFileStopsTheStartWithAMessage) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("startup-files-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "a-folder");
    ::chmod(folder.c_str(), 0755);
    std::ofstream(folder / "empty").close();
    std::ofstream(folder / "unreadable") << "secret\n";
    ::chmod((folder / "unreadable").c_str(), 0);
    const std::string listen = "127.0.0.1:" + std::to_string(support::UnusedPort());
    struct Option {
        std::vector<std::string> before; // what the option needs beside it
        const char* name;
    };
    const std::vector<Option> options = {
        {{}, "--config"},
        {{"--role", "master"}, "--announce-secret-file"},
        {{"--role", "game"}, "--announce-secret-file"},
        {{"--postgres", "host=/nonexistent"}, "--postgres-password-file"},
    };
    for (const Option& o : options) {
        for (const char* file : {"a-folder", "empty", "unreadable", "missing"}) {
            const std::string path = (folder / file).string();
            std::vector<std::string> args = {"--listen", listen, "--admin-socket", ""};
            args.insert(args.end(), o.before.begin(), o.before.end());
            args.insert(args.end(), {o.name, path});
            const ProgramResult r = runServerProgram(args, true);
            const std::string what = std::string(o.name) + " " + file;
            EXPECT_GT(r.exitCode, 0) << what << ": " << r.output;
            EXPECT_LT(r.exitCode, 128) << what << " ended by a signal: " << r.output;
            EXPECT_NE(r.output.find(path), std::string::npos) << what << ": " << r.output;
            EXPECT_EQ(r.output.find("listening"), std::string::npos) << what << " started";
        }
    }
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace servicetest
