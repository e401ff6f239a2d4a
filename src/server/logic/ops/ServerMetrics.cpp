/*
 * Registers the server's own figures when a ServerMetrics is built, so that each is written out at
 * 0 before anything happens. The members are references or pointers to what the registry holds,
 * and code bumps them without looking up a name. Series that differ only in their reason share one
 * family, so they must pass the same name.
 */
#include "logic/ops/ServerMetrics.h"

namespace server {

namespace {

const char* const kDropped = "lobby_connections_dropped_total";
const char* const kDroppedHelp = "Connections the server dropped or refused, by reason.";
} // namespace

// Outside the unnamed namespace because the header declares these four extern, for other code that
// adds series to the same families.
const char* const kLoginRefusals = "lobby_login_refusals_total";
const char* const kLoginRefusalsHelp =
    "Login attempts refused or held back before their password was checked, by reason.";
const char* const kAccountRefusals = "lobby_account_refusals_total";
const char* const kAccountRefusalsHelp = "Account creations refused, by reason.";

namespace {

// Seconds: loopback relays take tens of microseconds, a paced one up to the pace and more.
const std::vector<double> kRelayBounds = {0.000005, 0.00001, 0.000025, 0.00005, 0.0001,
                                          0.00025,  0.0005,  0.001,    0.0025,  0.005,
                                          0.01,     0.025,   0.05};

} // namespace

// The registry is declared before the references and so is constructed first; moved below them, it
// would be used before it exists.
ServerMetrics::ServerMetrics()
    : framesRelayed(registry.counter("lobby_frames_relayed_total",
                                     "Frames of running games sent on to their players.")),
      relaySeconds(registry.histogram(
          "lobby_relay_duration_seconds",
          "Time from a frame's last unit arriving to the last of its packets written.",
          kRelayBounds)),
      logins(registry.counter("lobby_logins_total", "Logins that succeeded.")),
      failedLogins(registry.counter("lobby_login_failures_total",
                                    "Logins refused for an unknown name or a wrong password.")),
      loginsRefusedInUse(registry.counter(kLoginRefusals, kLoginRefusalsHelp, "reason", "in_use")),
      loginsRefusedBanned(registry.counter(kLoginRefusals, kLoginRefusalsHelp, "reason", "banned")),
      loginsRefusedDraining(
          registry.counter(kLoginRefusals, kLoginRefusalsHelp, "reason", "draining")),
      accountsRefusedInvalid(
          registry.counter(kAccountRefusals, kAccountRefusalsHelp, "reason", "invalid")),
      accountsRefusedTaken(
          registry.counter(kAccountRefusals, kAccountRefusalsHelp, "reason", "taken")),
      announcementsReceived(
          registry.counter("lobby_announcements_received_total",
                           "Announcements of game servers taken (master role).")) {
    // In the order of DropReason, since dropped() uses the enum's value as index: idle is 5, and
    // reasons[5] is "idle". A new reason needs its place in the enum, in kDropReasons and here; a
    // missing entry would be a null pointer.
    const char* const reasons[kDropReasons] = {"protocol_error", "incomplete", "queue_over_limit",
                                               "keepalive",      "idle",       "cap",
                                               "address_cap",    "banned"};
    for (std::size_t i = 0; i < kDropReasons; ++i) {
        dropped_[i] = &registry.counter(kDropped, kDroppedHelp, "reason", reasons[i]);
    }
}

} // namespace server
