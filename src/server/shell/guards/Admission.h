// Who may connect: nobody past the server's share of connections or an address's, nobody from a
// banned address. The one admitted gets a connection of its own, in the table.
#pragma once

#include "logic/guards/GuardCounts.h"
#include "logic/guards/LogTokenBuckets.h"
#include "logic/moderation/BanList.h"
#include "logic/ops/ServerMetrics.h"
#include "shell/config/ServerOptions.h"
#include "shell/net/Connection.h"
#include "shell/sessions/ConnectionTable.h"

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <string>

namespace server {

class Admission {
public:
    Admission(const ServerOptions& options, ConnectionTable& table, const BanList& bans,
              Connection::Shared& shared, ServerMetrics& metrics, GuardCounts& counts);

    void admit(asio::ip::tcp::socket socket);
    // Out of descriptors the listener fails every tenth of a second: logged once a minute.
    void acceptFailed(const asio::error_code& error);

private:
    void refused(const std::string& line);
    bool makeRoom(const std::string& newcomer);

    const ServerOptions& options_;
    ConnectionTable& table_;
    const BanList& bans_;
    Connection::Shared& shared_;
    ServerMetrics& metrics_;
    GuardCounts& counts_;
    LogTokenBuckets refusalLog_;
    // Failed accepts since the last log line.
    std::uint64_t acceptFailuresUnlogged_ = 0;
    std::chrono::steady_clock::time_point acceptLogged_{};
};

} // namespace server
