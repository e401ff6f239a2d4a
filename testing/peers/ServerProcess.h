// The real quorbel-lobby-server as a child process on a free loopback port with a database of its
// own in a temporary folder. Its log goes to a file in that folder, so that the caller's output
// stays readable.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace support {

class ServerProcess {
public:
    // program: the quorbel-lobby-server to run, with any number of accounts from one address;
    // extra: options after --listen and --database (a --database there replaces the folder's
    // own), for example {"--hash-cost", "minimal"}.
    explicit ServerProcess(const std::string& program, const std::vector<std::string>& extra = {});
    // Listening on address:port (a loopback address; port 0: a free test port).
    ServerProcess(const std::string& program, const std::string& address, std::uint16_t port,
                  const std::vector<std::string>& extra);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool running() const { return pid_ > 0; }
    std::uint16_t port() const { return port_; }
    pid_t pid() const { return pid_; }
    std::string logPath() const { return folder_ + "/server.log"; }
    std::string folder() const { return folder_; }
    std::string log() const;
    // Sends the signal, for tests of how it stops and reloads.
    void signal(int number) const;
    // The exit code (128 + the signal's number when killed) once it has exited within
    // timeoutMs, else nothing.
    std::optional<int> waitExit(int timeoutMs);
    // Leaves the folder with the log and the database behind, for a look after a failure.
    void keep() { keep_ = true; }
    // Stops it at once (SIGINT: a SIGTERM would let running games end first).
    void stop();

private:
    // Up to ten seconds for the listener to take a connection.
    bool answers() const;

    std::string folder_;
    std::string address_ = "127.0.0.1";
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
    bool keep_ = false;
};

} // namespace support
