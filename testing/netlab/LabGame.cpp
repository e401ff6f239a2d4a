#include "TwoPlayerRun.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace netlab {
namespace {

// The player program's closing line: "arrivals in game: T (M merged)".
void readArrivals(PlayerResult& r) {
    const std::size_t at = r.output.rfind("arrivals in game: ");
    if (at != std::string::npos) {
        std::sscanf(r.output.c_str() + at, "arrivals in game: %d (%d merged)", &r.arrivals,
                    &r.merged);
    }
}

} // namespace

LabServer::LabServer(const Lab& lab, const std::string& program,
                     const std::vector<std::string>& extra) {
    const std::string listen = lab.address(0) + ":" + std::to_string(kLobbyPort);
    std::vector<std::string> argv = {program,
                                     "--listen",
                                     listen,
                                     "--database",
                                     lab.folder() + "/accounts.db",
                                     "--hash-cost",
                                     "minimal",
                                     "--accounts-per-address-hour",
                                     "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<HostProcess>(lab.netns(0), argv, lab.folder() + "/server.log");
    const int probe = lab.connect(1, 0, kLobbyPort, 10000);
    if (probe < 0) {
        error_ = "lobby-server does not answer on " + listen + ": " + process_->output();
        return;
    }
    ::close(probe);
}

GameResult playTwoPlayerGame(const Lab& lab, const std::string& playerProgram, int run, int frames,
                             int timeoutMs, const GameStyle& style) {
    const std::string n = std::to_string(run);
    const std::string master = lab.address(0);
    const std::string port = std::to_string(kLobbyPort);
    const std::string game = "Duel" + n;
    const std::string count = std::to_string(frames);
    const auto player = [&](const std::string& name, const char* role) {
        std::vector<std::string> argv = {playerProgram, master, port, name + n, role, game, count};
        if (!style.checked) {
            argv.emplace_back("unchecked");
        }
        if (style.everyMs > 0) {
            argv.push_back("every=" + std::to_string(style.everyMs));
        }
        return argv;
    };
    HostProcess creator(lab.netns(1), player("anna", "create"),
                        lab.folder() + "/creator" + n + ".log");
    HostProcess joiner(lab.netns(2), player("ben", "join"), lab.folder() + "/joiner" + n + ".log");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        return static_cast<int>(
            std::max<long long>(0, std::chrono::duration_cast<std::chrono::milliseconds>(
                                       deadline - std::chrono::steady_clock::now())
                                       .count()));
    };
    GameResult result;
    result.creator.exitCode = creator.wait(left());
    result.joiner.exitCode = joiner.wait(left());
    creator.kill();
    joiner.kill();
    result.creator.output = creator.output();
    result.joiner.output = joiner.output();
    readArrivals(result.creator);
    readArrivals(result.joiner);
    return result;
}

} // namespace netlab
