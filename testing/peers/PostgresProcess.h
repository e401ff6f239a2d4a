// A PostgreSQL server of its own for a test or a benchmark: a new cluster in a temporary
// folder, listening only on a Unix socket in that folder, stopped and removed at the end.
// PostgreSQL refuses to run as root, so as root the cluster belongs to "nobody".
#pragma once

#include <sys/types.h>

#include <string>

namespace support {

class PostgresProcess {
public:
    // Makes the cluster and starts the server; running() tells whether that worked, and
    // error() why not.
    PostgresProcess();
    ~PostgresProcess();
    PostgresProcess(const PostgresProcess&) = delete;
    PostgresProcess& operator=(const PostgresProcess&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    // A libpq connection string for the server's superuser and its default database.
    std::string conninfo() const;
    // Stops the server (a fast shutdown: clients are cut off), keeping the cluster.
    void stop();
    // Starts it again on the same cluster; false (see error()) when it does not come up.
    bool start();
    // Stops the server and its backends with SIGSTOP, as a hung machine would: connections stay
    // open and nothing answers. thaw() lets them go on; stop() thaws first.
    void freeze();
    void thaw();

private:
    bool waitUntilReady();
    void signalAll(int number) const;

    std::string bin_;    // the folder with initdb and postgres
    std::string folder_; // the socket is here, the cluster in data/
    std::string error_;
    pid_t pid_ = -1;
    bool frozen_ = false;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
};

} // namespace support
