#include "serverChoice.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "platform/TickCount.h"

#include <algorithm>

namespace core {

namespace {

constexpr const char* kWaitingTag = "-1";

// The tick the connect handler stored, or -1 while it has stored none.
std::int32_t storedTick(const Lobby& lobby) {
    if (!lobby.sMaster) {
        return -1;
    }
    return messages::parseNumber<std::int32_t>(lobby.sMaster->tag()).value_or(-1);
}

std::uint32_t elapsedSince(const Lobby& lobby, std::int32_t start) {
    return ws::TickDifference(lobby.window.tickCount(), start);
}

std::string rowText(const ServerEntry& entry) {
    return entry.name + " (" + std::to_string(entry.latency) + " ms)";
}

} // namespace

std::int32_t probeServer(Lobby& lobby, const std::string& host) {
    if (!lobby.sMaster) {
        return -1; // unloaded
    }
    lobby.sMaster->CloseSck();
    // The connect handler records the time instead of greeting the server.
    lobby.currentState = state::serverList;
    const std::int32_t start = lobby.window.tickCount();
    lobby.sMaster->setTag(kWaitingTag);
    try {
        lobby.sMaster->Connect(net::Variant(host),
                               net::Variant(static_cast<std::int32_t>(lobby.constants.serverPort)));
    } catch (const net::SocketError&) {
        // Refused before it began (a host the socket cannot take): no answer to wait for.
        lobby.sMaster->CloseSck();
        return -1;
    }

    const auto ceiling = static_cast<std::uint32_t>(lobby.constants.probeCeilingMs);
    std::int32_t t = -1;
    const WindowFacilities::Running probing(lobby.window, Nesting::latencyProbe);
    for (;;) {
        // t is read before the wait and the ceiling tested after it, so a connection that
        // opens during the last wait counts as no answer and every result is below the ceiling.
        t = storedTick(lobby);
        if (t == -1) {
            const std::uint32_t elapsed = elapsedSince(lobby, start);
            lobby.window.waitForEvents(elapsed >= ceiling ? 0
                                                          : static_cast<int>(ceiling - elapsed));
        } else {
            lobby.window.processEventsOnce();
        }
        if (elapsedSince(lobby, start) >= ceiling || t != -1 || !lobby.sMaster) {
            break; // answered, out of time, or the window was closed meanwhile
        }
    }
    // Across a wrap of the counter the difference still comes out right.
    const std::int32_t result =
        t == -1 ? -1 : static_cast<std::int32_t>(ws::TickDifference(t, start));
    if (lobby.sMaster) {
        lobby.sMaster->CloseSck();
    }
    return result;
}

void buildServerList(Lobby& lobby) {
    for (ServerEntry& entry : lobby.servers) {
        entry.valid = false;
    }
    // A copy: events handled during the probes may replace the stored text.
    const std::vector<messages::Fields> entries = messages::readServerList(lobby.serverListText);
    int n = -1;
    for (const messages::Fields& parts : entries) {
        if (parts.size() < 2) {
            continue; // no host to probe
        }
        if (n + 1 >= kServerTableSize) {
            break; // the table is full: later servers could never be listed
        }
        const std::int32_t latency = probeServer(lobby, parts[1]);
        if (latency >= 0) {
            ++n;
            lobby.servers[static_cast<std::size_t>(n)] = {parts[0], parts[1], latency, true};
        }
    }
    lobby.frame.drawScreen(2, lobby);
    for (const ServerEntry& entry : lobby.servers) {
        if (entry.valid) {
            lobby.frame.addRow(ControlKind::lists, 0, rowText(entry));
        }
    }
    lobby.frame.setSelectedRow(ControlKind::lists, 0, bestServer(lobby));
    // Nothing to choose from (the servers were restarting, say): the master is asked again, as at
    // start-up, until a server answers.
    if (std::none_of(lobby.servers.begin(), lobby.servers.end(),
                     [](const ServerEntry& e) { return e.valid; })) {
        lobby.window.setTimer1Enabled(true);
    }
}

std::int32_t bestServer(const Lobby& lobby) {
    std::int32_t best = -1;
    std::int32_t limit = lobby.constants.probeCeilingMs;
    for (std::int32_t i = 0; i < kServerTableSize; ++i) {
        const ServerEntry& entry = lobby.servers[static_cast<std::size_t>(i)];
        // Strictly lower: among equals the one listed first stays.
        if (entry.valid && entry.latency < limit && entry.latency >= 0) {
            best = i;
            limit = entry.latency;
        }
    }
    return best;
}

} // namespace core
