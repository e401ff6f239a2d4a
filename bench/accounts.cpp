// Logins with the accounts in SQLite against logins with them in PostgreSQL, under the same
// load: the real quorbel-lobby-server as a child process with its default options (interactive
// password hashing for both), 50 running games of 4 plain-socket players relaying at 60 frames
// a second, then a burst of 64 logins on new connections while the games go on. For each store
// it prints the logins per second and the relay's p99 during the burst (the time at the clients
// from the send of a frame's last unit to the read of the last of its four packets), and the
// relay's p99 before the burst for scale. The PostgreSQL server is the benchmark's own, in a
// temporary folder on a Unix socket.
#include "PostgresProcess.h"
#include "ServerProcess.h"
#include "support/Failed.h"
#include "support/GameLoad.h"
#include "support/Percentile.h"

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::percentile;

constexpr auto kWarmUp = std::chrono::seconds(2);
constexpr auto kMeasured = std::chrono::seconds(5);

struct StoreFigures {
    double loginsPerSecond = 0;
    double p99 = 0;
    double p99DuringLogins = 0;
    bool ok = false;
};

StoreFigures measure(const char* store, const std::vector<std::string>& options) {
    StoreFigures figures;
    support::ServerProcess server(LOBBY_SERVER_PATH, options);
    if (!server.running()) {
        std::fprintf(stderr, "accounts: quorbel-lobby-server did not start on %s\n", store);
        return figures;
    }
    bench::GameLoad load;
    if (!bench::setUp(load, server.port())) {
        server.keep();
        std::fprintf(stderr, "accounts: the set-up went wrong on %s (log: %s)\n", store,
                     server.logPath().c_str());
        return figures;
    }
    std::thread burstThread([&load, port = server.port()] { load.burst.run(port); });
    const bench::RelayFigures f =
        bench::relay(load.players, load.games, server.pid(), kWarmUp, kMeasured, &load.burst);
    if (!load.burst.go) {
        load.burst.go = true;
        load.burst.go.notify_one();
    }
    burstThread.join();
    const double burstSeconds = bench::seconds(load.burst.ended - load.burst.started);
    bench::printRelay(store[0] == 's' ? "sqlite: " : "postgresql: ", f);
    figures.loginsPerSecond = bench::kBurstLogins / burstSeconds;
    figures.p99 = percentile(f.steady, 0.99);
    figures.p99DuringLogins = percentile(f.duringBurst, 0.99);
    figures.ok = load.burst.ok && bench::relayOk(f) && !f.duringBurst.empty();
    if (!figures.ok) {
        server.keep();
        std::fprintf(stderr, "accounts: the relay or the burst went wrong on %s (log: %s)\n", store,
                     server.logPath().c_str());
    }
    return figures;
}

} // namespace

int main() {
    support::PostgresProcess postgres;
    if (!postgres.running()) {
        std::fprintf(stderr, "accounts: %s\n", postgres.error().c_str());
        return bench::failed("PostgreSQL did not start");
    }
    std::printf("load: %d games of %d players at %d frames a second, %d logins on new "
                "connections with interactive hashing, after %.0f s of warm-up and %.0f s "
                "measured\n",
                bench::kGames, bench::kPlayers, bench::kFramesPerSecond, bench::kBurstLogins,
                bench::seconds(kWarmUp), bench::seconds(kMeasured));
    const StoreFigures sqlite = measure("sqlite", {});
    const StoreFigures pg = measure("postgresql", {"--postgres", postgres.conninfo()});
    std::printf("logins per second sqlite: %.1f\n", sqlite.loginsPerSecond);
    std::printf("logins per second postgresql: %.1f\n", pg.loginsPerSecond);
    std::printf("relay p99 ms sqlite: %.3f\n", sqlite.p99);
    std::printf("relay p99 ms postgresql: %.3f\n", pg.p99);
    std::printf("relay p99 during logins ms sqlite: %.3f\n", sqlite.p99DuringLogins);
    std::printf("relay p99 during logins ms postgresql: %.3f\n", pg.p99DuringLogins);
    if (sqlite.loginsPerSecond > 0) {
        std::printf("logins per second ratio postgresql/sqlite: %.2f\n",
                    pg.loginsPerSecond / sqlite.loginsPerSecond);
    }
    return sqlite.ok && pg.ok ? 0 : 1;
}
