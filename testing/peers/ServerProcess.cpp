/*
 * Runs the server program as a child tied to the object's lifetime. The constructor makes the
 * folder, settles the port, spawns the child and then waits until it takes a connection. The
 * destructor stops the child before it clears the folder. Once stop or waitExit has collected the
 * exit status, it sets pid_ to -1, which turns later signal and stop calls into no-ops.
 */
#include "ServerProcess.h"

#include "LoopbackSockets.h"
#include "SpawnLogged.h"
#include "TestPorts.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace support {

ServerProcess::ServerProcess(const std::string& program, const std::vector<std::string>& extra)
    : ServerProcess(program, "127.0.0.1", 0, extra) {}

ServerProcess::ServerProcess(const std::string& program, const std::string& address,
                             std::uint16_t port, const std::vector<std::string>& extra)
    : address_(address) {
    char folder[] = "/tmp/lobby-bench-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        // Without a folder nothing is started: pid_ stays -1 and port_ stays 0, so the caller can
        // tell from running().
        return;
    }
    folder_ = folder;
    port_ = port != 0 ? port : UnusedPort();
    // Benchmarks and tests make many accounts from one address.
    std::vector<std::string> args = {program, "--listen", address_ + ":" + std::to_string(port_),
                                     "--accounts-per-address-hour", "0"};
    // A database of the caller's (one that outlives this server) wins over the folder's own.
    if (std::find(extra.begin(), extra.end(), "--database") == extra.end()) {
        args.insert(args.end(), {"--database", folder_ + "/accounts.db"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    const std::string log = logPath();
    pid_ = spawnLogged(args, log);
    if (pid_ > 0 && !answers()) {
        stop();
    }
}

ServerProcess::~ServerProcess() {
    stop();
    if (!folder_.empty() && !keep_) {
        // With an error_code a failed removal is not thrown as a filesystem_error, which would end
        // the test program from inside a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

void ServerProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    ::kill(pid_, SIGINT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

// Reads the file afresh on each call, so it can be used while the server runs and after it stops;
// a log that cannot be opened gives an empty string.
std::string ServerProcess::log() const {
    std::ifstream in(logPath());
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void ServerProcess::signal(int number) const {
    if (pid_ > 0) {
        ::kill(pid_, number);
    }
}

// Polls every 20 ms instead of blocking in waitpid, which has no timeout of its own. The child is
// checked before the deadline, so a timeoutMs of 0 still looks once. Nothing is returned when
// there is no child to wait for, too.
std::optional<int> ServerProcess::waitExit(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            // A child killed by SIGKILL (9) gives 137, the way a shell reports it.
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
}

bool ServerProcess::answers() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // A failed connection may only mean that the child is not listening yet, so it is tried again
    // after 20 ms.
    while (std::chrono::steady_clock::now() < deadline) {
        ConnectTo to;
        to.port = port_;
        to.address = address_;
        if (connectLoopback(to).valid()) {
            return true;
        }
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace support
