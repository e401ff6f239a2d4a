// The real lobby-server as a child process on a free loopback port with a database of its own
// in a temporary folder, and what /proc says about it: CPU ticks, resident memory. Its log goes
// to a file in that folder, so that the benchmark's output stays readable.
#pragma once

#include "support/LoopbackSockets.h"
#include "support/ResidentMemory.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class ServerProcess {
public:
    // extra: options after --listen and --database, for example {"--hash-cost", "minimal"}.
    explicit ServerProcess(const std::vector<std::string>& extra = {}) {
        char folder[] = "/tmp/lobby-bench-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            return;
        }
        folder_ = folder;
        port_ = freePort();
        if (port_ == 0) {
            return;
        }
        std::vector<std::string> args = {LOBBY_SERVER_PATH, "--listen",
                                         "127.0.0.1:" + std::to_string(port_), "--database",
                                         folder_ + "/accounts.db"};
        args.insert(args.end(), extra.begin(), extra.end());
        const std::string logPath = folder_ + "/server.log";
        pid_ = ::fork();
        if (pid_ == 0) {
            const int log = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (log >= 0) {
                ::dup2(log, STDERR_FILENO);
            }
            std::vector<char*> argv;
            for (std::string& a : args) {
                argv.push_back(a.data());
            }
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (pid_ > 0 && !answers()) {
            stop();
        }
    }

    ~ServerProcess() {
        stop();
        if (!folder_.empty() && !keep_) {
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
        }
    }

    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string logPath() const { return folder_ + "/server.log"; }
    // Leaves the folder with the log and the database behind, for a look after a failure.
    void keep() { keep_ = true; }

    // User and system time of the whole process, and of its event-loop (main) thread, in
    // clock ticks.
    long long cpuTicks() const { return processTicks(pid_); }
    long long loopThreadTicks() const { return mainThreadTicks(pid_); }
    static long long processTicks(pid_t pid) {
        return ticksOf("/proc/" + std::to_string(pid) + "/stat");
    }
    static long long mainThreadTicks(pid_t pid) {
        return ticksOf("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    }
    static double ticksPerSecond() { return static_cast<double>(::sysconf(_SC_CLK_TCK)); }

    long residentKiB() const { return bench::residentKiB(pid_); }

    void stop() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    // Up to ten seconds for the listener to take a connection.
    bool answers() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (connectLoopback(port_).get() >= 0) {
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

    // Fields 14 and 15 of a stat line, counted after the command's closing parenthesis.
    static long long ticksOf(const std::string& path) {
        std::ifstream file(path);
        std::string line;
        std::getline(file, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            return -1;
        }
        std::istringstream fields(line.substr(close + 2));
        std::string field;
        long long utime = 0;
        long long stime = 0;
        for (int i = 3; fields >> field; ++i) {
            if (i == 14) {
                utime = std::stoll(field);
            } else if (i == 15) {
                stime = std::stoll(field);
                break;
            }
        }
        return utime + stime;
    }

    std::string folder_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool keep_ = false;
};

} // namespace bench
