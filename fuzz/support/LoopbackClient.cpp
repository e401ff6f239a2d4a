/*
 * Feeds fuzz input to a lobby through real loopback sockets, one peer playing the master server
 * and one the game. reset() readies the client for an input: it keeps links that are still up,
 * rebuilds the others and clears the lobby's state. The deliver functions write to a peer and turn
 * the event loop until the handler has run; afterUnload() closes both peers if the lobby has
 * dropped its master socket.
 */
#include "LoopbackClient.h"

#include "ConnectObject.h"
#include "FuzzCheck.h"
#include "LoopbackSockets.h"
#include "PacketHandler.h"
#include "SocketError.h"
#include "StreamBytes.h"
#include "TestPorts.h"
#include "gameListener.h"

#include "platform/EventLoop.h"

namespace fuzz {

namespace {

constexpr int kWaitMs = 2000;

core::Constants loopbackConstants(std::uint16_t masterPort) {
    core::Constants c;
    c.masterHost = "127.0.0.1";
    c.serverPort = masterPort;
    c.localGamePort = support::UnusedPort();
    return c;
}

} // namespace

LoopbackClient::LoopbackClient() : lobby(pool, window, loopbackConstants(masterListener.port())) {}

void LoopbackClient::reset() {
    // If either is missing both are replaced; new objects are not connected, so both links are
    // made again below.
    if (!lobby.sMaster || !lobby.sQRB) {
        lobby.sMaster = std::make_unique<net::CEventSocket>();
        lobby.sQRB = std::make_unique<net::CEventSocket>();
    }
    if (lobby.sMaster->state() != net::sckConnected) {
        support::closeWithReset(masterPeer);
        masterPeer = connectObject(*lobby.sMaster, masterListener);
    }
    if (lobby.sQRB->state() != net::sckConnected) {
        connectGame();
    }
    FUZZ_CHECK(masterPeer >= 0 && lobby.sMaster->state() == net::sckConnected);
    FUZZ_CHECK(gamePeer >= 0 && lobby.sQRB->state() == net::sckConnected);
    // Pending events and unread replies of the previous input are taken out before the state is
    // cleared, so that they are not mistaken for the next one's.
    ws::DispatchPending(64);
    support::readAvailable(masterPeer);
    support::readAvailable(gamePeer);

    // Assigns the Definitions base alone; members that the lobby's own class adds keep their
    // values.
    static_cast<core::Definitions&>(lobby) = core::Definitions{};
    window.reset();
    pool.reset();
}

// The stand-in game connects to the listener as the game does, and is taken.
void LoopbackClient::connectGame() {
    support::closeWithReset(gamePeer);
    // Stays -1 if listening fails, which the check in reset() then reports.
    gamePeer = -1;
    try {
        gamelink::listenForGame(lobby);
    } catch (const net::SocketError&) {
        return;
    }
    lobby.sQRB->onConnectionRequest = [this](std::int32_t id) {
        gamelink::sQRB_ConnectionRequest(lobby, id);
    };
    // The connect can finish before the lobby has taken the request, since the kernel queues it;
    // the pump below then lets onConnectionRequest run.
    gamePeer = support::connectLoopback(
                   {.port = lobby.constants.localGamePort, .noDelay = true, .nonBlocking = true})
                   .release();
    ws::PumpUntil([&] { return lobby.sQRB->state() == net::sckConnected; }, kWaitMs);
}

void LoopbackClient::deliverFromServer(const std::string& message) {
    int handled = 0;
    // Captures a local by reference, so the handler must be gone before this returns.
    lobby.sMaster->onDataArrival = [this, &handled](std::int32_t bytes) {
        protocol::sMaster_DataArrival(lobby, bytes);
        ++handled;
    };
    if (message.empty()) {
        // An empty write would cause no arrival to wait for, so the handler is called directly
        // with 0 bytes.
        protocol::sMaster_DataArrival(lobby, 0);
    } else {
        FUZZ_CHECK(support::sendAll(masterPeer, message, kWaitMs));
        FUZZ_CHECK(ws::PumpUntil([&] { return handled > 0; }, kWaitMs));
    }
    // Handling the message may have dropped the socket object.
    if (lobby.sMaster) {
        lobby.sMaster->onDataArrival = nullptr;
        // One write, one arrival: nothing is left for a later one.
        FUZZ_CHECK(lobby.sMaster->state() != net::sckConnected ||
                   lobby.sMaster->BytesReceived() == 0);
    }
}

void LoopbackClient::deliverFromGame(const std::string& packet) {
    int handled = 0;
    lobby.sQRB->onDataArrival = [this, &handled](std::int32_t bytes) {
        gamelink::sQRB_DataArrival(lobby, bytes);
        ++handled;
    };
    // An empty packet aborts the run here, unlike in deliverFromServer(), so callers must not pass
    // one.
    FUZZ_CHECK(!packet.empty() && support::sendAll(gamePeer, packet, kWaitMs));
    FUZZ_CHECK(ws::PumpUntil([&] { return handled > 0; }, kWaitMs));
    lobby.sQRB->onDataArrival = nullptr;
    FUZZ_CHECK(lobby.sQRB->BytesReceived() == 0);
}

void LoopbackClient::afterUnload() {
    // While the master socket exists, both peers stay open for the next reset() to reuse.
    if (!lobby.sMaster) {
        support::closeWithReset(masterPeer);
        support::closeWithReset(gamePeer);
        masterPeer = -1;
        gamePeer = -1;
    }
}

} // namespace fuzz
