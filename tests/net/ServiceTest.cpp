/*
 * Checks the state that CEventSocket objects share through modEventSocket: the count of library
 * users, the one message window, and the tables that lead socket and look-up messages to their
 * objects. An object is counted from construction to destruction, while its route, and with the
 * first route the window, exists only as long as it has a socket. Messages find their object by
 * handle at the moment of delivery. Because this state spans the process, the tests compare with a
 * starting count or skip when something else holds the service.
 */
#include "EventLog.h"
#include "SocketError.h"
#include "TcpListener.h"
#include "modEventSocket.h"
#include "platform/MessageWindow.h"

#include <gtest/gtest.h>
#include <memory>

using namespace net;
using nettest::EventLog;
using nettest::pumpFor;
using nettest::pumpUntil;

namespace {

// Connects s to the listener and waits for its Connect event.
bool connect(CEventSocket& s, support::TcpListener& listener) {
    bool connected = false;
    s.onConnect = [&] { connected = true; };
    s.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
    bool ok = pumpUntil([&] { return connected; });
    // The handler refers to a local variable, so it must not outlive this function.
    s.onConnect = nullptr;
    return ok;
}

TEST(Service, StartsWithTheFirstObjectAndStopsWithTheLast) {
    // Other objects in the process may already be counted, so the checks below measure the change
    // from here.
    const auto users = modEventSocket::ServiceUsers();
    {
        CEventSocket a;
        CEventSocket b;
        EXPECT_TRUE(modEventSocket::ServiceStarted());
        EXPECT_EQ(modEventSocket::ServiceUsers(), users + 2);
        // No socket yet, so no window.
        EXPECT_EQ(modEventSocket::MessageWindow(), 0);
    }
    EXPECT_EQ(modEventSocket::ServiceUsers(), users);
    // The library stops only with its last user, so this can be checked only if there was none at
    // the start.
    if (users == 0) {
        EXPECT_FALSE(modEventSocket::ServiceStarted());
    }
}

TEST(Service, MessageWindowComesAndGoesWithTheSockets) {
    support::TcpListener listener;
    CEventSocket a;
    CEventSocket b;
    ASSERT_EQ(modEventSocket::MessageWindow(), 0);

    ASSERT_TRUE(connect(a, listener));
    const ws::HWND first = modEventSocket::MessageWindow();
    EXPECT_NE(first, 0);
    EXPECT_EQ(ws::GetWindowTitle(first), "SOCKET_WINDOW");
    ASSERT_TRUE(connect(b, listener));
    EXPECT_EQ(modEventSocket::MessageWindow(), first);

    a.CloseSck();
    EXPECT_EQ(modEventSocket::MessageWindow(), first);
    b.CloseSck();
    // The window outlived the first close because b still had a socket; with the last socket it is
    // destroyed and the route table is emptied.
    EXPECT_EQ(modEventSocket::MessageWindow(), 0);
    EXPECT_FALSE(ws::IsWindow(first));
    EXPECT_TRUE(modEventSocket::SocketRoutes().empty());

    // A fresh window, and notifications reach their object again.
    ASSERT_TRUE(connect(a, listener));
    EXPECT_NE(modEventSocket::MessageWindow(), 0);
    EXPECT_NE(modEventSocket::MessageWindow(), first);
}

TEST(Service, RouteTablesReuseFreeEntries) {
    support::TcpListener listener;
    CEventSocket a;
    CEventSocket b;
    CEventSocket c;
    ASSERT_TRUE(connect(a, listener));
    ASSERT_TRUE(connect(b, listener));
    // A reference to the live table, so every later check sees the changes made by closing and
    // connecting.
    const auto& routes = modEventSocket::SocketRoutes();
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].handle, a.SocketHandle());
    EXPECT_EQ(routes[1].handle, b.SocketHandle());

    a.CloseSck();
    // Closing marks the entry free with -1 instead of removing it, so the entry of b keeps its
    // place. The next connect fills that gap: c gets entry 0 and the size stays 2.
    EXPECT_EQ(routes[0].handle, -1);
    EXPECT_EQ(routes.size(), 2u);
    ASSERT_TRUE(connect(c, listener));
    EXPECT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes[0].handle, c.SocketHandle());
    EXPECT_EQ(routes[0].object, &c);

    // Adding a handle that is already routed changes nothing.
    modEventSocket::AddSocketRoute(b.SocketHandle(), &c);
    EXPECT_EQ(routes[1].object, &b);
    EXPECT_EQ(routes.size(), 2u);
}

TEST(Service, NotificationForARemovedRouteIsDropped) {
    support::TcpListener listener;
    CEventSocket keeper; // keeps the window alive
    ASSERT_TRUE(connect(keeper, listener));
    auto gone = std::make_unique<CEventSocket>();
    EventLog log;
    // Attached before connecting on purpose: the helper replaces onConnect and then clears it, so
    // the connect is not logged and the log must stay empty to the end.
    log.attach(*gone);
    ASSERT_TRUE(connect(*gone, listener));
    // Kept because the object forgets its handle when it closes, while the message posted below
    // still needs it.
    const ws::SOCKET stale = gone->SocketHandle();
    auto peer = listener.accept();
    peer.sendAll("queued");

    // The read is queued, then the object closes its socket and goes away before delivery.
    const ws::HWND window = modEventSocket::MessageWindow();
    ws::PostMessage(window, modEventSocket::kSocketMessage, static_cast<ws::WPARAM>(stale),
                    ws::MakeSelectReply(ws::FD_READ, 0));
    // No look-up was started under this number, so this message has no route from the outset.
    ws::PostMessage(window, modEventSocket::kLookupMessage, 12345, 0);
    gone->CloseSck();
    gone.reset();
    pumpFor(100);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(keeper.state(), sckConnected);
}

TEST(Service, RoutingDispatchRule) {
    // With no socket registered the routing can be installed on a window of our own.
    if (modEventSocket::MessageWindow() != 0) {
        GTEST_SKIP() << "another object holds the service window";
    }
    CEventSocket object;
    std::vector<std::uint32_t> ownSeen;
    const ws::HWND w = ws::CreateMessageWindow("STATIC", "test");
    ws::SetWindowProc(w, [&](ws::HWND, std::uint32_t msg, ws::WPARAM, ws::LPARAM) {
        ownSeen.push_back(msg);
        // A value unlikely to come from anywhere else, so a result of 7 shows that the window's
        // own procedure was the one that answered.
        return 7;
    });
    ASSERT_TRUE(modEventSocket::InstallRouting(w));
    // Routing can be in place on one window at a time; a second installation is refused and leaves
    // the first as it is.
    EXPECT_FALSE(modEventSocket::InstallRouting(w));

    // Other messages reach the window's own procedure unchanged; socket and look-up
    // messages without a route reach nobody.
    EXPECT_EQ(ws::CallWindowProc(ws::GetWindowProc(w), w, 1234, 0, 0), 7);
    ws::PostMessage(w, modEventSocket::kSocketMessage, 999, ws::MakeSelectReply(ws::FD_READ, 0));
    ws::PostMessage(w, modEventSocket::kLookupMessage, 999, 0);
    ws::PostMessage(w, 77, 0, 0);
    pumpFor(50);
    // 1234 comes from the direct call and 77 from the queue. The two messages posted before 77 are
    // missing because the routing kept them.
    EXPECT_EQ(ownSeen, (std::vector<std::uint32_t>{1234, 77}));

    ASSERT_TRUE(modEventSocket::RemoveRouting());
    EXPECT_FALSE(modEventSocket::RemoveRouting());
    // With the routing removed even a socket message reaches the window's own procedure, which
    // shows that the original procedure was put back.
    EXPECT_EQ(ws::CallWindowProc(ws::GetWindowProc(w), w, modEventSocket::kSocketMessage, 0, 0), 7);
    ws::DestroyWindow(w);
}

TEST(Service, ErrorDescriptions) {
    // The last two entries show the fallback: a number without a text of its own, 10059 or 0,
    // gives "Unknown error."
    const std::vector<std::pair<int, std::string>> table = {
        {10004, "Interrupted function call."},
        {10035, "Resource temporarily unavailable."},
        {10048, "Address already in use."},
        {10054, "Connection reset by peer."},
        {10061, "Connection refused."},
        {10093, "Successful WSAStartup not yet performed."},
        {11001, "Host not found."},
        {11004, "Valid name, no data record of requested type."},
        {10059, "Unknown error."},
        {0, "Unknown error."},
    };
    for (const auto& [code, text] : table) {
        EXPECT_EQ(modEventSocket::GetErrorDescription(code), text) << code;
    }
}

} // namespace
