#include "shell/guards/Admission.h"

#include "shell/net/KeepAlive.h"
#include "shell/ops/ServerLog.h"

namespace server {

namespace {

constexpr auto kAcceptLogEvery = std::chrono::minutes(1);

} // namespace

Admission::Admission(const ServerOptions& options, ConnectionTable& table, const BanList& bans,
                     Connection::Shared& shared, ServerMetrics& metrics, GuardCounts& counts)
    : options_(options), table_(table), bans_(bans), shared_(shared), metrics_(metrics),
      counts_(counts) {}

// A refusal costs its maker no more than a connect: one share of the log for all of them keeps
// a flood of connects from filling it.
void Admission::refused(const std::string& line) {
    const LogTokenBuckets::Verdict v = refusalLog_.take("refusals", LogTokenBuckets::Clock::now());
    if (!v.log) {
        ++counts_.logLinesDropped;
        return;
    }
    if (v.leftOut > 0) {
        logLine(LogPriority::warning,
                std::to_string(v.leftOut) + " refused connections left out of the log");
    }
    logLine(LogPriority::warning, line);
}

void Admission::acceptFailed(const asio::error_code& error) {
    ++acceptFailuresUnlogged_;
    const auto now = std::chrono::steady_clock::now();
    if (acceptLogged_ == std::chrono::steady_clock::time_point{} ||
        now - acceptLogged_ >= kAcceptLogEvery) {
        logLine(LogPriority::error, "accept: " + error.message() + " (" +
                                        std::to_string(acceptFailuresUnlogged_) +
                                        " time(s) since the last such line)");
        acceptLogged_ = now;
        acceptFailuresUnlogged_ = 0;
    }
}

// Full, the server lets a connection that has not logged in go rather than refuse the newcomer:
// otherwise connections that pass the version check and idle until the login timeout, renewed
// as often as it frees them, lock every player out. Logged-in players are never let go.
bool Admission::makeRoom(const std::string& newcomer) {
    const auto chosen = roomForNewcomer(table_.notLoggedIn());
    const auto c = chosen ? table_.find(*chosen) : nullptr;
    if (!c) {
        return false;
    }
    metrics_.dropped(DropReason::idle).inc();
    refused("closed connection " + std::to_string(*chosen) + " from " + c->address() +
            ", not logged in, to make room for one from " + newcomer);
    c->kick(""); // logged above, within the refusals' share
    return true;
}

void Admission::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    const std::string address = ec ? "?" : remote.address().to_string();
    if (bans_.bannedAddress(address, unixNow())) {
        metrics_.dropped(DropReason::banned).inc();
        refused("refused a connection from " + address + ": banned");
        socket.close(ec);
        return;
    }
    if (table_.fromAddress(address) >= options_.maxConnectionsPerAddress) {
        metrics_.dropped(DropReason::addressCap).inc();
        refused("refused a connection from " + address + ": too many from there");
        socket.close(ec);
        return;
    }
    // Last, so that no one is let go for a newcomer refused anyway.
    if (table_.size() >= static_cast<std::size_t>(options_.maxConnections) && !makeRoom(address)) {
        metrics_.dropped(DropReason::cap).inc();
        refused("refused a connection from " + address + ": the server is full");
        socket.close(ec);
        return;
    }
    socket.set_option(asio::ip::tcp::no_delay(true), ec);
    keepAlive(socket, options_.keepaliveIdleS);
    userTimeout(socket, options_.userTimeoutS);
    auto c = std::make_shared<Connection>(std::move(socket), table_.nextId(), address, shared_);
    table_.add(c);
    c->start();
}

} // namespace server
