// The real quorbel-lobby-server as a child process with a folder of the test's own for its admin
// socket and configuration file, and the program run again for its commands (admin, backup).
#pragma once

#include "ServerProcess.h"

#include <memory>
#include <string>
#include <vector>

namespace servicetest {

struct ProgramResult {
    int exitCode = -1;
    std::string output; // standard output and error
};

// The server's program followed by args, and an exec argument list over such words (which
// must outlive it).
std::vector<std::string> serverCommand(const std::vector<std::string>& args);
std::vector<char*> argvOf(std::vector<std::string>& words);

// Runs quorbel-lobby-server with these arguments and waits for it (10 s at most). unprivileged:
// as the user nobody when the test runs as root, so that file permissions hold for it.
ProgramResult runServerProgram(const std::vector<std::string>& args, bool unprivileged = false);

class Service {
public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the server with minimal hashing, its admin socket in the folder and extra options.
    // Without the defaults, extra (or a --config file) sets the hashing cost and the pace.
    bool start(const std::vector<std::string>& extra = {}, bool defaults = true);
    support::ServerProcess& server() { return *server_; }
    std::uint16_t port() const { return server_->port(); }
    const std::string& folder() const { return folder_; }
    std::string adminSocket() const { return folder_ + "/run/admin.sock"; }
    std::string database() const { return server_->folder() + "/accounts.db"; }
    void writeFile(const std::string& name, const std::string& text) const;

    // quorbel-lobby-server admin with these words, over the folder's socket.
    ProgramResult admin(const std::vector<std::string>& words) const;
    // The server's log holds text within timeoutMs.
    bool logged(const std::string& text, int timeoutMs = 5000) const;

private:
    std::string folder_;
    std::unique_ptr<support::ServerProcess> server_;
};

} // namespace servicetest
