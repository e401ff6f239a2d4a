/*
 * Builds a throwaway cluster with initdb, then runs the server on it as a child process. Both
 * programs go through one fork-and-exec helper that drops root and sends output to a log in the
 * temporary folder. pid_ is the shared state: it is positive while there is a child to signal or
 * reap, and goes back to -1 once that child is reaped. The folder outlives a stop, so the server
 * can be started again on the same data until the destructor removes it.
 */
#include "PostgresProcess.h"

#include <libpq-fe.h>

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace support {

namespace {

constexpr const char* kPort = "5432"; // the socket's name only: it lives in our folder

// The newest installed version's programs.
std::string findBinaries() {
    std::vector<std::filesystem::path> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
        if (std::filesystem::exists(entry.path() / "bin" / "postgres")) {
            found.push_back(entry.path() / "bin");
        }
    }
    // Versions compare as numbers, taken from the folder above bin: as text "9" would sort after
    // "10", as numbers 10 comes last and is picked.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::stoi(a.parent_path().filename().string()) <
               std::stoi(b.parent_path().filename().string());
    });
    return found.empty() ? std::string() : found.back().string();
}

// Runs args as uid/gid with output to log; the child's pid, or -1.
pid_t spawnAs(const std::vector<std::string>& args, const std::string& log, uid_t uid, gid_t gid,
              const std::string& dir) {
    std::vector<char*> argv;
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid != 0) {
        return pid;
    }
    // Opened before root is dropped, so the log can be created whatever the target user may write;
    // appending keeps the output of earlier starts.
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int in = ::open("/dev/null", O_RDONLY);
    if (out >= 0 && in >= 0) {
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(out, 2);
    }
    // The order matters: once setuid has given up root, the groups could no longer be changed.
    if (::getuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)) {
        ::_exit(126);
    }
    if (::chdir(dir.c_str()) != 0) {
        ::_exit(126);
    }
    ::setenv("LC_ALL", "C", 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
}

} // namespace

PostgresProcess::PostgresProcess() : bin_(findBinaries()) {
    if (bin_.empty()) {
        error_ = "no PostgreSQL under /usr/lib/postgresql (scripts/bootstrap installs it)";
        return;
    }
    // A writable array, because mkdtemp replaces the X's in place.
    char folder[] = "/tmp/lobby-pg-XXXXXX";
    if (::mkdtemp(folder) == nullptr) {
        error_ = "no temporary folder";
        return;
    }
    folder_ = folder;
    uid_ = ::getuid();
    gid_ = ::getgid();
    if (uid_ == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            error_ = "running as root, and there is no user nobody to run PostgreSQL as";
            return;
        }
        uid_ = nobody->pw_uid;
        gid_ = nobody->pw_gid;
        if (::chown(folder_.c_str(), uid_, gid_) != 0) {
            error_ = "cannot give " + folder_ + " to nobody";
            return;
        }
    }
    const pid_t init = spawnAs({bin_ + "/initdb", "-D", folder_ + "/data", "-U", "lobby", "-A",
                                "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
                               folder_ + "/initdb.log", uid_, gid_, folder_);
    int status = 0;
    if (init < 0 || ::waitpid(init, &status, 0) != init || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        error_ = "initdb failed, see " + folder_ + "/initdb.log";
        // An empty folder_ makes the destructor leave the files alone and makes a later start()
        // return false.
        folder_.clear(); // left for a look
        return;
    }
    start();
}

PostgresProcess::~PostgresProcess() {
    // The server has to be gone before its data folder is removed.
    stop();
    if (!folder_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
}

std::string PostgresProcess::conninfo() const {
    // libpq takes a host that begins with a slash as a socket directory, so folder
    // /tmp/lobby-pg-Ab12Cd and port 5432 lead to the socket /tmp/lobby-pg-Ab12Cd/.s.PGSQL.5432.
    return "host=" + folder_ + " port=" + kPort + " dbname=postgres user=lobby";
}

bool PostgresProcess::start() {
    if (running()) {
        return true;
    }
    if (folder_.empty()) {
        return false;
    }
    // Durability is of no use to a test: no syncs.
    pid_ = spawnAs({bin_ + "/postgres", "-D", folder_ + "/data", "-k", folder_, "-p", kPort, "-c",
                    "listen_addresses=", "-c", "fsync=off", "-c", "synchronous_commit=off", "-c",
                    "full_page_writes=off", "-c", "max_connections=200"},
                   folder_ + "/postgres.log", uid_, gid_, folder_);
    if (pid_ < 0) {
        error_ = "cannot fork";
        return false;
    }
    if (!waitUntilReady()) {
        error_ = "PostgreSQL did not come up, see " + folder_ + "/postgres.log";
        // Does nothing if the server died by itself, since waitUntilReady has then reaped it and
        // reset pid_; after a timeout it ends the server that is still there.
        stop();
        return false;
    }
    return true;
}

bool PostgresProcess::waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (PQping(conninfo().c_str()) == PQPING_OK) {
            return true;
        }
        int status = 0;
        // A server that exits early ends the wait at once instead of after 20 seconds. It is
        // reaped here, so pid_ must be forgotten: the kernel may give the number to another
        // process.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

void PostgresProcess::signalAll(int number) const {
    // The backends are the server's children.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
            continue;
        }
        // The program name stands in parentheses and may itself hold spaces or parentheses, so
        // fields are counted from the last ")". From "4242 (postgres) S 4200 ..." this reads state
        // S and parent 4200.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        char state = 0;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == pid_) {
            ::kill(std::stoi(entry.path().filename().string()), number);
        }
    }
    ::kill(pid_, number);
}

void PostgresProcess::freeze() {
    // Only signals are sent, so running() stays true while the server is frozen.
    if (pid_ > 0) {
        signalAll(SIGSTOP);
        frozen_ = true;
    }
}

void PostgresProcess::thaw() {
    if (pid_ > 0 && frozen_) {
        signalAll(SIGCONT);
        frozen_ = false;
    }
}

void PostgresProcess::stop() {
    if (pid_ <= 0) {
        return;
    }
    // A process held by SIGSTOP does not act on SIGINT until it is continued, so without this the
    // waitpid below would block for good.
    thaw();
    ::kill(pid_, SIGINT); // fast shutdown
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
}

} // namespace support
