/*
 * Runs the server program in two ways: once to its end, with output and exit status collected, or
 * as a long-lived process owned by a Service. Both build an argument list starting with the
 * program's path; for the first, a pipe is drained until the child ends. A Service makes its
 * temporary folder when constructed, and start puts a server to work with its admin socket there.
 * server, port and logged use that process, so start has to come before them. The destructor ends
 * the server before it removes the folder.
 */
#include "Service.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

namespace servicetest {

std::vector<std::string> serverCommand(const std::vector<std::string>& args) {
    std::vector<std::string> all = {LOBBY_SERVER_PATH};
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

// execv takes pointers to writable characters and finds the end of the list by the null pointer,
// so the words are not const and the null comes last.
std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) {
        argv.push_back(w.data());
    }
    argv.push_back(nullptr);
    return argv;
}

ProgramResult runServerProgram(const std::vector<std::string>& args, bool unprivileged) {
    ProgramResult result;
    int out[2];
    if (::pipe(out) != 0) {
        // Without a pipe nothing is run, and the caller sees exit code -1 with no output.
        return result;
    }
    std::vector<std::string> all = serverCommand(args);
    std::vector<char*> argv = argvOf(all);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        // The order matters: once setuid has given up root, the groups can no longer be changed.
        // If any step fails the child leaves with 126 and does not run the server as root.
        if (unprivileged && ::geteuid() == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::setgroups(0, nullptr) != 0 ||
                ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) {
                ::_exit(126);
            }
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::fcntl(out[0], F_SETFL, O_NONBLOCK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    for (;;) {
        char buf[4096];
        ssize_t n = 0;
        // The pipe is emptied while the child runs, since a child that fills it would block and
        // never exit. The read end does not block, so the loop stops when nothing is there for
        // now.
        while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
            result.output.append(buf, static_cast<std::size_t>(n));
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // Catches what the child wrote between the last read and its exit.
            while ((n = ::read(out[0], buf, sizeof buf)) > 0) {
                result.output.append(buf, static_cast<std::size_t>(n));
            }
            // Death by a signal is given as a shell does it: SIGSEGV, 11, becomes 139.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            // exitCode stays at -1 after a timeout, which no child that ended by itself can give.
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::close(out[0]);
    return result;
}

Service::Service() {
    // mkdtemp writes the final name over the X's, so this has to be an array and not a pointer to
    // a literal.
    char folder[] = "/tmp/lobby-service-XXXXXX";
    if (::mkdtemp(folder) != nullptr) {
        folder_ = folder;
    }
}

Service::~Service() {
    server_.reset();
    if (!folder_.empty()) {
        // The overload with an error code does not throw for files it cannot remove, which matters
        // in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

bool Service::start(const std::vector<std::string>& extra, bool defaults) {
    std::vector<std::string> args = {"--admin-socket", adminSocket()};
    // Each option once: the ones given win over these.
    for (const auto& [option, value] : {std::pair{"--hash-cost", "minimal"}, {"--pace-ms", "1"}}) {
        // With extra as {"--pace-ms", "2"} only --hash-cost is added.
        if (defaults && std::find(extra.begin(), extra.end(), option) == extra.end()) {
            args.insert(args.end(), {option, value});
        }
    }
    args.insert(args.end(), extra.begin(), extra.end());
    // On a second start the new process is made before the old one is let go, so a caller that
    // reuses a database stops the old server first.
    server_ = std::make_unique<support::ServerProcess>(LOBBY_SERVER_PATH, args);
    if (!server_->running()) {
        std::fprintf(stderr, "the server did not start: %s\n", server_->log().c_str());
    }
    return server_->running();
}

void Service::writeFile(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ + "/" + name) << text;
}

ProgramResult Service::admin(const std::vector<std::string>& words) const {
    std::vector<std::string> args = {"admin", "--admin-socket", adminSocket()};
    args.insert(args.end(), words.begin(), words.end());
    return runServerProgram(args);
}

// The log is looked at before the clock, so a timeout of 0 still checks once.
bool Service::logged(const std::string& text, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    do {
        if (server_->log().find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace servicetest
