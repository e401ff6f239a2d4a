// What the server counts for its host, in one registry that the metrics listener writes out.
// Everything here exists from the start, at 0; parts that count something new register it in
// `registry` or add it here. Figures kept elsewhere (connections, rooms, the guards' counts,
// the process) are registered by the shell as figures read when written out.
#pragma once

#include "logic/ops/MetricsRegistry.h"

#include <array>
#include <memory>

namespace server {

// Why the server dropped a connection.
enum class DropReason {
    protocolError,  // a message the client never sends
    incomplete,     // a message left half sent, or no version check, for too long
    queueOverLimit, // too much queued for a client that does not read
    keepalive,      // its link stopped answering (keepalive probes or the user timeout)
    idle,           // not logged in within the limit
    cap,            // refused at once: the server holds as many connections as it may
    addressCap,     // refused at once: its address holds as many as it may
    banned,         // refused at once: its address is banned
};
inline constexpr std::size_t kDropReasons = 8;

// The families that the shell adds series to, read from the guards' counts.
extern const char* const kLoginRefusals;
extern const char* const kLoginRefusalsHelp;
extern const char* const kAccountRefusals;
extern const char* const kAccountRefusalsHelp;

struct ServerMetrics {
    ServerMetrics();

    MetricsRegistry registry;

    Counter& framesRelayed;
    // From a frame's last unit arriving to the last of its packets written to the players.
    std::shared_ptr<Histogram> relaySeconds;
    Counter& logins;
    Counter& failedLogins;
    Counter& loginsRefusedInUse; // the name is logged in already
    Counter& loginsRefusedBanned;
    Counter& loginsRefusedDraining;
    Counter& accountsRefusedInvalid;
    Counter& accountsRefusedTaken;
    Counter& announcementsReceived; // master role: a game server announced itself

    Counter& dropped(DropReason why) { return *dropped_[static_cast<std::size_t>(why)]; }

private:
    std::array<Counter*, kDropReasons> dropped_{};
};

} // namespace server
