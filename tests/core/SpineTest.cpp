// Start-up, the master link and shutdown, against a fake master server on loopback.
#include "LobbyHarness.h"
#include "NoDelay.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestPorts.h"
#include "masterLink.h"
#include "modEventSocket.h"
#include "serverChoice.h"
#include "startup.h"

#include <gtest/gtest.h>

#include <chrono>

using core::ControlKind;
using support::LobbyHarness;
using support::testConstants;

namespace {

// The controls on display, as "kind index caption".
std::vector<std::string> visibleControls(const core::ControlPool& pool) {
    // Walks kinds first and indexes second, so the result has a fixed order and can be compared
    // whole. The number k serves both as index into names and as ControlKind, so the names have to
    // stay in the enum's order.
    std::vector<std::string> shown;
    const char* names[] = {"lbls", "btns", "txts", "cbos", "lists"};
    for (int k = 0; k < 5; ++k) {
        for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
            auto kind = static_cast<ControlKind>(k);
            if (pool.visible(kind, i)) {
                shown.push_back(std::string(names[k]) + " " + std::to_string(i) + " " +
                                pool.text(kind, i));
            }
        }
    }
    return shown;
}

} // namespace

TEST(Spine, StartShowsConnectingThenSendsTheVersionHandshake) {
    support::TcpListener master;
    LobbyHarness h(testConstants(master.port()));
    std::vector<std::int32_t> statesWhileProcessing;
    // Notes the state at each pass over pending events, which later shows whether the state
    // changed before or after the pass.
    h.window.onProcessEvents = [&] { statesWhileProcessing.push_back(h.lobby.currentState); };

    h.load();

    EXPECT_EQ(h.frame.currentScreen(), 1);
    EXPECT_EQ(visibleControls(h.frame),
              std::vector<std::string>{"lbls 0 Connecting to server please wait..."});
    EXPECT_EQ(h.lobby.currentState, core::state::connecting);
    EXPECT_FALSE(h.window.timer1Enabled());
    EXPECT_EQ(h.window.timer1Interval(), 300);
    ASSERT_TRUE(h.lobby.sMaster && h.lobby.sQRB);

    support::TcpConnection peer = master.accept();
    ASSERT_TRUE(peer.valid());
    // The connect event is delivered only while the window pumps, so the state is still connecting
    // up to here.
    ASSERT_TRUE(h.window.pumpUntil([&] { return h.lobby.currentState == 1; }));
    // The length is given because the second byte is zero: built from the literal alone, the
    // string would end after one byte.
    EXPECT_EQ(peer.recvExactly(4), std::string("\x01\x00\x01\x04", 4));
    // The state changed before pending events ran, and the handshake went out after them.
    EXPECT_EQ(statesWhileProcessing, std::vector<std::int32_t>{1});
    EXPECT_TRUE(support::noDelayOn(*h.lobby.sMaster));
    EXPECT_EQ(h.lobby.sMaster->state(), net::sckConnected);
    EXPECT_TRUE(h.window.boxes.empty());
}

// Uses a port nobody listens on, so the connection is refused and the whole cycle of failure,
// delay and new attempt can be followed twice.
TEST(Spine, UnreachableMasterShowsTheFailureAndRetriesAfterTheDelay) {
    const std::uint16_t nobody = support::UnusedPort();
    LobbyHarness h(testConstants(nobody, 400));
    h.load();

    ASSERT_TRUE(h.window.pumpUntil([&] { return h.window.timer1Enabled(); }));
    // Taken after the timer was seen running, so slightly less than the 400 ms delay may be
    // measured; the check below allows 390.
    const auto failedAt = std::chrono::steady_clock::now();
    EXPECT_EQ(h.frame.currentScreen(), 0);
    EXPECT_EQ(visibleControls(h.frame),
              std::vector<std::string>{"lbls 0 " + std::string(core::kConnectFailedText)});
    const core::Geometry g = h.frame.geometry(ControlKind::lbls, 0);
    EXPECT_EQ(g.top, 154);
    // The label is centred in the harness's 800 pixel frame. A width of 301 gives 249.5, so a
    // whole-pixel position is half a pixel off at most.
    EXPECT_NEAR(g.left, (800 - g.width) / 2.0, 0.5);
    EXPECT_EQ(h.lobby.sMaster->state(), net::sckClosed);
    EXPECT_EQ(h.lobby.sQRB->state(), net::sckClosed);
    EXPECT_TRUE(h.window.boxes.empty());

    // The tick draws the connecting screen and starts a new attempt, which fails again.
    ASSERT_TRUE(h.window.pumpUntil([&] { return h.window.timerTicks == 1; }));
    const auto elapsed = std::chrono::steady_clock::now() - failedAt;
    EXPECT_GE(elapsed, std::chrono::milliseconds(390));
    EXPECT_EQ(h.frame.currentScreen(), 1);
    EXPECT_FALSE(h.window.timer1Enabled());
    EXPECT_EQ(h.lobby.currentState, core::state::connecting);
    // Not closed means the new attempt is under way.
    EXPECT_NE(h.lobby.sMaster->state(), net::sckClosed);

    // The second failure arms the timer again, so retrying does not stop after one round.
    ASSERT_TRUE(h.window.pumpUntil([&] { return h.window.timer1Enabled(); }));
    EXPECT_EQ(h.frame.currentScreen(), 0);
    EXPECT_EQ(h.frame.text(ControlKind::lbls, 0), core::kConnectFailedText);
}

// Starts a second connection while the first is still open, with the flag and state set as if the
// user had got as far as the login.
TEST(Spine, ConnectingAgainClearsTheServerListFlag) {
    support::TcpListener master;
    LobbyHarness h(testConstants(master.port()));
    h.load();
    h.lobby.serverListReceived = true;
    h.lobby.currentState = core::state::login;

    core::connectToMaster(h.lobby);

    EXPECT_EQ(h.lobby.currentState, core::state::connecting);
    EXPECT_FALSE(h.lobby.serverListReceived);
    // Connections are accepted in the order they were made: the one from load() first, then the
    // one from connectToMaster().
    support::TcpConnection first = master.accept();
    support::TcpConnection second = master.accept();
    // The first connection was closed before the second one was made.
    EXPECT_TRUE(first.waitClosed());
    EXPECT_TRUE(second.valid());
}

// Connected to the fake master with sQRB listening, in a given state.
struct ConnectedLobby {
    // Has to be declared before h, whose initializer asks it for the port.
    support::TcpListener master;
    LobbyHarness h{testConstants(master.port())};
    support::TcpConnection peer;

    explicit ConnectedLobby(std::int32_t state) {
        peer = h.loadAndGreet(master);
        // Port 0 lets the system pick a free one, which can be read back with LocalPort().
        h.lobby.sQRB->SetLocalPort(0);
        h.lobby.sQRB->Listen();
        // Set after the greeting, which moves the state itself. Drawing screen 6 gives the tests a
        // known screen to compare with afterwards.
        h.lobby.currentState = state;
        h.frame.drawScreen(6, h.lobby);
    }
};

TEST(Spine, ErrorWhileProbingOnlyClosesBothSockets) {
    ConnectedLobby c(core::state::serverList);
    ASSERT_EQ(c.h.lobby.sMaster->state(), net::sckConnected);
    ASSERT_EQ(c.h.lobby.sQRB->state(), net::sckListening);
    const auto before = visibleControls(c.h.frame);

    net::ErrorEventArgs args;
    // The handler is called directly on a healthy link, so both closed sockets below are its own
    // doing.
    core::sMaster_Error(c.h.lobby, args);

    EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckClosed);
    EXPECT_EQ(c.h.lobby.sQRB->state(), net::sckClosed);
    EXPECT_TRUE(c.peer.waitClosed());
    EXPECT_EQ(c.h.lobby.currentState, core::state::serverList);
    EXPECT_EQ(c.h.frame.currentScreen(), 6);
    EXPECT_EQ(visibleControls(c.h.frame), before);
    EXPECT_FALSE(c.h.window.timer1Enabled());
    EXPECT_TRUE(c.h.window.boxes.empty());
}

// A broken link is a lost one: the user is told, as when the server closes it.
TEST(Spine, ErrorInAnyOtherStateIsADisconnection) {
    // The probing state is left out, since the test above expects the opposite there: no box and
    // an unchanged screen.
    for (std::int32_t state : {1, 3, 6, 7, 9, 10, 11}) {
        SCOPED_TRACE(state);
        ConnectedLobby c(state);
        ASSERT_EQ(c.h.lobby.sMaster->state(), net::sckConnected);
        ASSERT_EQ(c.h.lobby.sQRB->state(), net::sckListening);

        net::ErrorEventArgs args;
        core::sMaster_Error(c.h.lobby, args);

        EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckClosed);
        EXPECT_EQ(c.h.lobby.sQRB->state(), net::sckClosed);
        EXPECT_TRUE(c.peer.waitClosed());
        ASSERT_EQ(c.h.window.boxes.size(), 1U);
        EXPECT_EQ(c.h.window.boxes[0].text, core::kDisconnectedText);
        // No server list yet: an empty choice, the state kept, and the master asked again.
        EXPECT_EQ(c.h.frame.currentScreen(), 2);
        EXPECT_EQ(c.h.lobby.currentState, state);
        EXPECT_TRUE(c.h.window.timer1Enabled());
    }
}

TEST(Spine, ConnectEventOutsideConnectingAndProbingDoesNothing) {
    for (std::int32_t state : {1, 3, 6, 7, 9, 10, 11}) {
        SCOPED_TRACE(state);
        ConnectedLobby c(state);
        // Setup may already have let pending events run, so the count is compared with this value
        // and not with zero.
        const int processed = c.h.window.processCalls;

        core::sMaster_Connect(c.h.lobby);

        EXPECT_EQ(c.h.lobby.currentState, state);
        EXPECT_EQ(c.h.window.processCalls, processed);
        EXPECT_EQ(c.h.lobby.sMaster->state(), net::sckConnected);
        // The link stays open, so this returns on 100 ms of silence; empty means no second
        // handshake was sent.
        EXPECT_EQ(c.peer.recvUntilClosed(100), "");
    }
}

// In the probing state the same connect handler must record the time and hang up without greeting
// the server.
TEST(Spine, ProbeConnectionStoresItsTickAndCloses) {
    support::TcpListener master;
    support::TcpListener probed;
    LobbyHarness h(testConstants(master.port()));
    h.load();
    // Set before connecting, because the handler decides by the state whether this is a probe or
    // the master link.
    h.lobby.currentState = core::state::serverList;
    h.lobby.sMaster->CloseSck();
    // Near the wrap of the counter, the tag still holds the signed decimal.
    h.window.fixedTick = -2147483000;

    h.lobby.sMaster->Connect(net::Variant("127.0.0.1"),
                             net::Variant(static_cast<std::int32_t>(probed.port())));
    support::TcpConnection peer = probed.accept();
    ASSERT_TRUE(h.window.pumpUntil([&] { return !h.lobby.sMaster->tag().empty(); }));

    // The value lies 648 above the lowest signed 32-bit number, so a tag written as unsigned would
    // read differently.
    EXPECT_EQ(h.lobby.sMaster->tag(), "-2147483000");
    EXPECT_EQ(h.lobby.sMaster->state(), net::sckClosed);
    // load() runs no pass of its own, as the first test shows, so both belong to the probe's
    // connection.
    EXPECT_EQ(h.window.processCalls, 2);
    EXPECT_EQ(h.lobby.currentState, core::state::serverList);
    EXPECT_EQ(peer.recvUntilClosed(), ""); // nothing sent, then closed
}

TEST(Spine, UnloadClosesBothSocketsAndEndsTheProgram) {
    ConnectedLobby c(core::state::mainMenu);
    // Read now, because unloading releases sQRB and the number could not be asked for afterwards.
    const std::uint16_t gamePort = static_cast<std::uint16_t>(c.h.lobby.sQRB->LocalPort());
    ASSERT_NE(gamePort, 0);

    core::Form_Unload(c.h.lobby);

    EXPECT_TRUE(c.peer.waitClosed());
    // A refused connection shows that the listening socket is really gone and not just its object.
    EXPECT_FALSE(support::TcpConnection::ConnectTo(gamePort, 300).valid());
    EXPECT_FALSE(c.h.lobby.sMaster);
    EXPECT_FALSE(c.h.lobby.sQRB);
    EXPECT_FALSE(net::modEventSocket::ServiceStarted());
    EXPECT_EQ(c.h.window.endCalls, 1);
    // Late events find nothing to work on.
    core::Timer1_Timer(c.h.lobby);
    core::Form_Terminate(c.h.lobby);
    // Only Form_Terminate adds to the count; the late timer tick ends nothing and must cope with
    // the released sockets.
    EXPECT_EQ(c.h.window.endCalls, 2);
}

TEST(Spine, WindowClosedWhileTheHandshakeWaitsForPendingEvents) {
    support::TcpListener master;
    LobbyHarness h(testConstants(master.port()));
    // The user's close is among the pending events: it releases sMaster inside its own event.
    h.window.onProcessEvents = [&] { core::Form_Unload(h.lobby); };
    h.load();
    support::TcpConnection peer = master.accept();

    // Waits for the end call, since sMaster no longer exists to be asked for its state.
    ASSERT_TRUE(h.window.pumpUntil([&] { return h.window.endCalls == 1; }));

    EXPECT_FALSE(h.lobby.sMaster);
    EXPECT_EQ(peer.recvUntilClosed(), ""); // closed without the handshake
    EXPECT_FALSE(net::modEventSocket::ServiceStarted());
}
