/*
 * Starts a program through `ip netns exec` with its output going to a file, then polls for its
 * end. wait() stores the exit code in exit_, and from then on both wait() and kill() leave the pid
 * alone, because a reaped pid may be given to another process. The destructor calls kill(), which
 * asks first and forces after three seconds.
 */
#include "HostProcess.h"

#include "SpawnLogged.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace netlab {

HostProcess::HostProcess(const std::string& netns, const std::vector<std::string>& argv,
                         const std::string& logPath)
    : log_(logPath) {
    std::vector<std::string> args = {"ip", "netns", "exec", netns};
    args.insert(args.end(), argv.begin(), argv.end());
    pid_ = support::spawnLogged(std::move(args), logPath, {.logStdout = true, .nullStdin = true});
}

HostProcess::~HostProcess() {
    kill();
}

std::optional<int> HostProcess::wait(int timeoutMs) {
    if (exit_ || pid_ <= 0) {
        return exit_;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // A program ended by SIGKILL (9) gives 128 + 9 = 137, so it stays distinct from a
            // plain exit 9.
            exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return exit_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void HostProcess::kill() {
    if (pid_ <= 0 || exit_) {
        return;
    }
    ::kill(pid_, SIGTERM);
    if (!wait(3000)) {
        ::kill(pid_, SIGKILL);
        wait(3000);
    }
}

std::string HostProcess::output() const {
    std::ifstream in(log_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace netlab
