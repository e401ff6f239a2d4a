/*
 * Drives binding, listening and accepting over loopback TCP and checks events, states, error
 * values and leftovers. While a ConnectionRequest handler runs, the new connection belongs to a
 * hand-over object that GetAcceptClass finds by id; Accept moves its socket, buffered bytes and
 * any close already seen to the accepting object. A request still unaccepted when the handler
 * returns is closed. Events arrive only while the queue is pumped, so the tests connect a client,
 * pump until the request shows up, and then check. Leaks are looked for in the routes, the
 * registry, the hand-over entries and the count of open descriptors.
 */
#include "EventLog.h"
#include "OpenDescriptors.h"
#include "RaisedError.h"
#include "SocketError.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestPorts.h"
#include "modEventSocket.h"
#include "platform/Winsock.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace net;
using namespace nettest;

namespace {

// Far above the handles these tests open, so an Accept with it cannot hit a real socket by chance.
constexpr std::int32_t kNeverHandedOut = 0x7ffffff0;

// Scans the service's routes for the handle. The tests ask this as well as IsSocketRegistered and
// GetAcceptClass, since an entry could be left behind in one place and gone from the others.
bool hasRoute(std::int32_t handle) {
    for (const auto& r : modEventSocket::SocketRoutes()) {
        if (r.handle == handle) {
            return true;
        }
    }
    return false;
}

// Takes the int32 that LocalPort returns and narrows it to 16 bits, so the argument must be a
// valid port: 65537 would silently become 1. A refused connection comes back as an object whose
// valid() is false.
support::TcpConnection connectTo(std::int32_t port) {
    return support::TcpConnection::ConnectTo(static_cast<std::uint16_t>(port));
}

// A listener on a free port whose events are logged; DataArrival and CloseSck also record
// whether they were raised from inside the owner's Accept.
class ListenAccept : public ::testing::Test {
protected:
    void SetUp() override {
        log.attach(sock);
        // Keeps a copy of the handler that attach installed, so that the wrapper can record
        // inAccept and still log the event. attach must therefore have run already.
        auto data = sock.onDataArrival;
        sock.onDataArrival = [this, data](std::int32_t n) {
            duringAccept.push_back(inAccept);
            data(n);
        };
        auto close = sock.onCloseSck;
        sock.onCloseSck = [this, close] {
            duringAccept.push_back(inAccept);
            close();
        };
        // A port known before Listen lets the tests connect to it and check that the object
        // reports the same one.
        port = support::UnusedPort();
        sock.SetLocalPort(port);
    }

    // The owner's pattern: CloseSck, then Accept. `first` runs at the start of the handler.
    void acceptInHandler(std::function<void(std::int32_t)> first = {}) {
        // Replaces the handler installed by attach, so it has to log the event and the id itself.
        // `first` is copied into it because it runs only when a request is pumped.
        sock.onConnectionRequest = [this, first](std::int32_t id) {
            log.events.push_back("ConnectionRequest");
            log.requests.push_back(id);
            if (first) {
                first(id);
            }
            // The close has to come first: Accept on an object that is still listening raises
            // 40020. The request survives it because its socket belongs to the hand-over object,
            // not to the listener.
            sock.CloseSck();
            inAccept = true;
            sock.Accept(id);
            inAccept = false;
        };
    }

    // Waits for at least n requests since the start of the test, not for n further ones; false
    // means the default timeout ran out.
    bool waitRequests(int n) {
        return pumpUntil([&] { return log.count("ConnectionRequest") >= n; });
    }

    CEventSocket sock;
    EventLog log;
    std::uint16_t port = 0;
    bool inAccept = false;
    // One entry for each DataArrival or CloseSck, in order: true if Accept raised it, false if it
    // came from later pumping. Tests that replace these handlers leave it without entries.
    std::vector<bool> duringAccept;
};

TEST_F(ListenAccept, RequestShowsCallerDuringEventThenRestoresListenerFields) {
    // Marker values: the handler must see the caller's address in these fields, and afterwards
    // they must hold 4321 and "earlier.host" again.
    sock.SetRemotePort(4321);
    sock.SetRemoteHost("earlier.host");
    std::string ipDuring, hostDuring = "unset";
    std::int32_t portDuring = -1;
    sock.onConnectionRequest = [&](std::int32_t id) {
        log.requests.push_back(id);
        ipDuring = sock.RemoteHostIP();
        portDuring = sock.RemotePort();
        hostDuring = sock.RemoteHost();
    };
    sock.Listen();
    ASSERT_EQ(sock.state(), sckListening);
    EXPECT_EQ(sock.LocalPort(), port);

    auto client = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(pumpUntil([&] { return log.requests.size() == 1; }));
    EXPECT_EQ(ipDuring, "127.0.0.1");
    // The caller's own end of the connection is the listener's remote port during the event.
    EXPECT_EQ(portDuring, client.localPort());
    EXPECT_EQ(hostDuring, "");

    EXPECT_EQ(sock.state(), sckListening);
    EXPECT_EQ(sock.RemotePort(), 4321);
    EXPECT_EQ(sock.RemoteHost(), "earlier.host");
    EXPECT_EQ(sock.RemoteHostIP(), "");
}

TEST_F(ListenAccept, HandlerThatDoesNotAcceptClosesCallerAndKeepsListening) {
    sock.Listen();
    auto first = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(waitRequests(1));
    const std::int32_t id = log.requests[0];
    EXPECT_TRUE(first.waitClosed());
    // Returning from the handler without Accept must clear all three places that knew the id,
    // while the listener goes on to serve the next caller.
    EXPECT_EQ(modEventSocket::GetAcceptClass(id), nullptr);
    EXPECT_FALSE(hasRoute(id));
    EXPECT_FALSE(modEventSocket::IsSocketRegistered(id));

    EXPECT_EQ(sock.state(), sckListening);
    auto second = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(waitRequests(2));
    EXPECT_NE(log.requests[1], id);
    EXPECT_TRUE(second.waitClosed());
}

TEST_F(ListenAccept, OwnerPatternTurnsListenerIntoTheConnection) {
    acceptInHandler();
    sock.Listen();
    auto client = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(waitRequests(1));
    const std::int32_t id = log.requests[0];

    EXPECT_EQ(sock.state(), sckConnected);
    // Accept takes over the very socket of the request, so the id passed to the handler is the
    // handle of the accepting object from then on.
    EXPECT_EQ(sock.SocketHandle(), id);
    EXPECT_EQ(sock.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), client.localPort());
    EXPECT_EQ(sock.LocalPort(), port);
    EXPECT_EQ(modEventSocket::GetAcceptClass(id), nullptr);
    // Nothing was waiting at Accept time, so Accept itself raised nothing.
    pumpFor(20);
    EXPECT_EQ(log.events, std::vector<std::string>{"ConnectionRequest"});

    sock.SendData(Variant("to the caller"));
    EXPECT_EQ(client.recvExactly(13), "to the caller");
    client.sendAll("to the owner");
    // The logging handler does not read, so the 12 bytes stay in the buffer and can be waited for
    // by their count.
    ASSERT_TRUE(pumpUntil([&] { return sock.BytesReceived() == 12; }));
    std::string text;
    sock.GetData(text);
    EXPECT_EQ(text, "to the owner");

    // The listening socket is gone with the CloseSck in the handler.
    auto late = support::TcpConnection::ConnectTo(port);
    EXPECT_FALSE(late.valid());
    pumpFor(50);
    EXPECT_EQ(log.count("ConnectionRequest"), 1);

    sock.CloseSck();
    EXPECT_TRUE(client.waitClosed());
    // After Accept the socket belongs to `sock`, so closing `sock` is what removes its route and
    // registration.
    EXPECT_FALSE(hasRoute(id));
    EXPECT_FALSE(modEventSocket::IsSocketRegistered(id));
}

TEST_F(ListenAccept, BytesBufferedBeforeAcceptArriveOnceFromInsideAccept) {
    const std::string early(5000, 'e');
    acceptInHandler([&](std::int32_t id) {
        // Pumps from inside the handler, while the hand-over object still owns the socket, until
        // all 5000 bytes are in its buffer. Without this wait Accept could run before the data and
        // have nothing to pass on.
        ASSERT_TRUE(ws::PumpUntil(
            [&] {
                return modEventSocket::GetAcceptClass(id)->BytesReceived() ==
                       static_cast<std::int32_t>(early.size());
            },
            3000));
    });
    sock.Listen();
    auto client = support::TcpConnection::ConnectTo(port);
    client.sendAll(early);
    ASSERT_TRUE(waitRequests(1));
    pumpFor(50);

    // The bytes may have reached the hand-over object in several pieces, but Accept reports them
    // as one arrival of 5000. The pumping before this check would reveal a second report of the
    // same bytes.
    ASSERT_EQ(log.arrivals, std::vector<std::int32_t>{static_cast<std::int32_t>(early.size())});
    EXPECT_EQ(duringAccept, std::vector<bool>{true});
    std::string text;
    sock.GetData(text);
    EXPECT_EQ(text, early);

    // Later bytes reach the owner, not the hand-over object.
    client.sendAll("later");
    ASSERT_TRUE(pumpUntil([&] { return log.arrivals.size() == 2; }));
    // The first 5000 bytes were read above, so the event reports just the 5 bytes of "later".
    EXPECT_EQ(log.arrivals[1], 5);
    sock.GetData(text);
    EXPECT_EQ(text, "later");
}

TEST_F(ListenAccept, OwnerClosingInsideDataArrivalOfAcceptEndsClosed) {
    acceptInHandler([&](std::int32_t id) {
        // Waits until the hand-over object has seen the peer's close, so Accept has both data and
        // a close to pass on. The handler below closes the owner between the two.
        ASSERT_TRUE(ws::PumpUntil(
            [&] { return modEventSocket::GetAcceptClass(id)->state() == sckClosing; }, 3000));
    });
    sock.onDataArrival = [&](std::int32_t) {
        log.events.push_back("DataArrival");
        sock.CloseSck();
    };
    sock.Listen();
    auto client = support::TcpConnection::ConnectTo(port);
    client.sendAll("last words");
    client.close();
    ASSERT_TRUE(waitRequests(1));

    // The close the hand-over object saw belongs to a connection the owner already ended.
    EXPECT_EQ(log.events, (std::vector<std::string>{"ConnectionRequest", "DataArrival"}));
    // Accept must notice that its owner was closed by the handler it called: going on would raise
    // CloseSck and leave the state at closing. The following Listen shows that the object can be
    // used again.
    EXPECT_EQ(sock.state(), sckClosed);
    EXPECT_EQ(sock.SocketHandle(), -1);
    sock.Listen();
    EXPECT_EQ(sock.state(), sckListening);
}

TEST(ListenAcceptLifetime, ListenerDestroyedInsideHandlerStillDropsTheRequest) {
    // Keeps the service running, so that a route left behind would still be there to see.
    CEventSocket keeper;
    auto owned = std::make_unique<CEventSocket>();
    std::int32_t request = -1;
    owned->onConnectionRequest = [&](std::int32_t id) {
        // The id is saved before the reset, which destroys the listener while its own event is
        // still being raised.
        request = id;
        owned.reset();
    };
    owned->Listen();
    // Reading the port from `owned` is possible here because nothing has been pumped yet, so the
    // handler that destroys it cannot have run.
    auto client = connectTo(owned->LocalPort());
    ASSERT_TRUE(pumpUntil([&] { return owned == nullptr; }));
    EXPECT_TRUE(client.waitClosed());
    EXPECT_FALSE(hasRoute(request));
    EXPECT_EQ(modEventSocket::GetAcceptClass(request), nullptr);
}

// The peer connects, maybe sends, and closes before the owner's Accept.
class ListenAcceptPeerGone : public ListenAccept,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(ListenAcceptPeerGone, AcceptRaisesWhatTheHandoverSawAndEndsClosing) {
    const std::string sent = GetParam();
    acceptInHandler([&](std::int32_t id) {
        ASSERT_TRUE(ws::PumpUntil(
            [&] { return modEventSocket::GetAcceptClass(id)->state() == sckClosing; }, 3000));
    });
    sock.Listen();
    auto client = support::TcpConnection::ConnectTo(port);
    client.sendAll(sent);
    client.close();
    ASSERT_TRUE(waitRequests(1));
    pumpFor(50);

    // Accept repeats what the hand-over object saw, in order: for "" the log is ConnectionRequest,
    // CloseSck; for "bye" a DataArrival stands between them.
    std::vector<std::string> expected{"ConnectionRequest"};
    if (!sent.empty()) {
        expected.push_back("DataArrival");
    }
    expected.push_back("CloseSck");
    EXPECT_EQ(log.events, expected);
    // All events after ConnectionRequest come from inside Accept. With "bye" three events are
    // expected, so this is two entries, both true.
    EXPECT_EQ(duringAccept, std::vector<bool>(expected.size() - 1, true));
    EXPECT_EQ(sock.state(), sckClosing);
    // The peer's close does not discard unread data: the 3 bytes of "bye" still count as received
    // while the object is closing, until the owner calls CloseSck.
    EXPECT_EQ(sock.BytesReceived(), static_cast<std::int32_t>(sent.size()));

    sock.CloseSck();
    EXPECT_EQ(sock.state(), sckClosed);
}

INSTANTIATE_TEST_SUITE_P(, ListenAcceptPeerGone, ::testing::Values("", "bye"),
                         [](const auto& info) {
                             return info.param.empty() ? "NothingSent" : "DataSent";
                         });

TEST_F(ListenAccept, AcceptOnABrokenRequestLeavesNoSocketAndNoRoute) {
    std::optional<SocketError> error;
    // Closes the socket itself, without telling the hand-over object, so that Accept meets a
    // handle that no longer refers to a socket.
    acceptInHandler([&](std::int32_t id) { ws::closesocket(id); });
    // The handler is copied and wrapped to catch the error on the spot, since an exception leaving
    // an event handler does not reach the test body. `accept` is captured by reference and must
    // outlive the pumping below.
    auto accept = sock.onConnectionRequest;
    sock.onConnectionRequest = [&](std::int32_t id) {
        try {
            accept(id);
        } catch (const SocketError& e) {
            error = e;
        }
    };
    sock.Listen();
    auto client = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(waitRequests(1));
    const std::int32_t id = log.requests[0];

    ASSERT_TRUE(error);
    // The first query of Accept on the vanished socket is its buffer sizes.
    EXPECT_EQ(error->number(), 10038);
    EXPECT_EQ(error->description(), "Socket operation on nonsocket.");
    EXPECT_EQ(error->source(), "CEventSocket.ProcessOptions");
    // The handler's CloseSck had already ended the listener, so a failed Accept leaves a closed
    // object with no handle rather than one that holds half of the connection.
    EXPECT_EQ(sock.state(), sckClosed);
    EXPECT_EQ(sock.SocketHandle(), -1);
    EXPECT_FALSE(hasRoute(id));
    EXPECT_FALSE(modEventSocket::IsSocketRegistered(id));
    EXPECT_EQ(modEventSocket::GetAcceptClass(id), nullptr);
    EXPECT_TRUE(client.waitClosed());
    pumpFor(50);

    sock.Listen();
    EXPECT_EQ(sock.state(), sckListening);
}

TEST(ListenPort, PortZeroReadsBackTheSystemsPortAndTheMachinesAddress) {
    CEventSocket sock;
    EventLog log;
    log.attach(sock);
    sock.Listen();
    ASSERT_EQ(sock.state(), sckListening);
    const std::int32_t chosen = sock.LocalPort();
    EXPECT_GT(chosen, 0);
    // The reported address is the machine's own, not the wildcard address, although loopback
    // callers get through.
    EXPECT_EQ(sock.LocalIP(), GetLocalIP());

    auto client = connectTo(chosen);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(pumpUntil([&] { return log.count("ConnectionRequest") == 1; }));

    // The chosen port belonged to that socket only.
    sock.CloseSck();
    EXPECT_EQ(sock.LocalPort(), 0);
}

TEST(ListenPort, ListenAfterBindKeepsThatBinding) {
    const std::uint16_t port = support::UnusedPort();
    CEventSocket sock;
    EventLog log;
    log.attach(sock);
    // An address that is not this machine's: it is recorded, but the bind is to all
    // interfaces, so loopback callers still get through.
    sock.Bind(Variant(std::to_string(port)), Variant("10.1.2.3"));
    ASSERT_EQ(sock.state(), sckOpen);
    EXPECT_EQ(sock.LocalPort(), port);
    EXPECT_EQ(sock.LocalIP(), "10.1.2.3");

    // Listen on an open object goes on with the socket Bind made. A fresh one could lose the port
    // or the recorded address, which are both checked again.
    sock.Listen();
    ASSERT_EQ(sock.state(), sckListening);
    EXPECT_EQ(sock.LocalPort(), port);
    EXPECT_EQ(sock.LocalIP(), "10.1.2.3");
    auto client = support::TcpConnection::ConnectTo(port);
    ASSERT_TRUE(client.valid());
    ASSERT_TRUE(pumpUntil([&] { return log.count("ConnectionRequest") == 1; }));

    sock.CloseSck();
    EXPECT_EQ(sock.LocalIP(), GetLocalIP());
    // A port the caller asked for is kept after CloseSck, whereas one picked by the system reads 0
    // again. The recorded address falls back to the machine's in either case.
    EXPECT_EQ(sock.LocalPort(), port);
}

// An empty `port` or `ip` means that the argument is left out of the Bind call.
struct BindCase {
    const char* name;
    std::optional<Variant> port;
    std::optional<Variant> ip;
    std::int32_t number;
    const char* description;
};
// GoogleTest finds this overload through the parameter's type and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const BindCase& c, std::ostream* os) {
    *os << c.name;
}

class BindRejects : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindRejects, RaisesAndCreatesNoSocket) {
    const BindCase& c = GetParam();
    CEventSocket sock;
    const SocketError e = raisedBy([&] { sock.Bind(c.port, c.ip); });
    EXPECT_EQ(e.number(), c.number);
    EXPECT_EQ(e.description(), c.description);
    EXPECT_EQ(e.source(), "CEventSocket.BindInternal");
    EXPECT_EQ(sock.state(), sckClosed);
    // These arguments are refused before a socket exists, unlike a port already in use, where the
    // handle stays. The rejected port is not recorded either, and the Bind that follows must work
    // on the same object.
    EXPECT_EQ(sock.SocketHandle(), -1);
    EXPECT_EQ(sock.LocalPort(), 0);

    sock.Bind(Variant(0));
    EXPECT_EQ(sock.state(), sckOpen);
}

// 40014 comes with two texts, one for an address that cannot be resolved and one for a port
// outside 0 to 65535 (70000, -1), so the description tells apart what the number alone does not.
INSTANTIATE_TEST_SUITE_P(
    , BindRejects,
    ::testing::Values(
        BindCase{"UnresolvableAddress", Variant(0), Variant("no.such.host.invalid"), 40014,
                 "Invalid argument"},
        BindCase{"TextPort", Variant("abc"), std::nullopt, 40018, "Unsupported variant type."},
        BindCase{"PortAboveRange", Variant(70000), std::nullopt, 40014,
                 "The argument passed to a function was not in the correct format or in the "
                 "specified range."},
        BindCase{"NegativePort", Variant(-1), std::nullopt, 40014,
                 "The argument passed to a function was not in the correct format or in the "
                 "specified range."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BindInUse, RaisesTheWinsockErrorAndTheObjectCanListenElsewhere) {
    CEventSocket holder;
    holder.Listen();
    const std::int32_t taken = holder.LocalPort();

    CEventSocket sock;
    const SocketError e = raisedBy([&] { sock.Bind(Variant(taken)); });
    EXPECT_EQ(e.number(), 10048);
    EXPECT_EQ(e.description(), "Address already in use.");
    EXPECT_EQ(e.source(), "CEventSocket.BindInternal");
    EXPECT_EQ(sock.state(), sckClosed);
    // The socket had been created by the time the bind failed, and the object keeps it although
    // its state is closed. The next test checks that it does not get lost.
    EXPECT_NE(sock.SocketHandle(), -1);

    sock.Listen();
    EXPECT_EQ(sock.state(), sckListening);
    // The refused port is not remembered: Listen gets another one from the system, and the first
    // holder is undisturbed.
    EXPECT_NE(sock.LocalPort(), taken);
    EXPECT_EQ(holder.state(), sckListening);
}

TEST(BindInUse, AcceptAfterTheFailedBindLeavesNoStraySocket) {
    // Keeps the service running: its stop would close every socket and hide a stray one.
    CEventSocket keeper;
    ws::PollDescriptor(); // the pump's own descriptors exist before counting
    const int descriptorsBefore = support::OpenDescriptorCount();
    std::int32_t leftover = -1;
    {
        CEventSocket holder;
        holder.Listen();
        CEventSocket sock;
        EXPECT_THROW(sock.Bind(Variant(holder.LocalPort())), SocketError);
        // Saved now because Accept is about to replace this handle; Accept has to close the old
        // socket, or nothing would refer to it any more.
        leftover = sock.SocketHandle();
        std::int32_t request = -1;
        holder.onConnectionRequest = [&](std::int32_t id) {
            request = id;
            // No CloseSck is needed before this Accept, since the failed Bind left the object in
            // the closed state.
            sock.Accept(id);
        };
        auto client = connectTo(holder.LocalPort());
        ASSERT_TRUE(pumpUntil([&] { return request != -1; }));
        EXPECT_EQ(sock.state(), sckConnected);
        EXPECT_EQ(sock.SocketHandle(), request);
    }
    // Checked after the block, when the client and both objects are destroyed, so that a
    // descriptor still open can only be a stray one.
    EXPECT_FALSE(modEventSocket::IsSocketRegistered(leftover));
    EXPECT_FALSE(hasRoute(leftover));
    EXPECT_EQ(support::OpenDescriptorCount(), descriptorsBefore);
}

// Reach is the state an object is brought into, Op the call that must then be refused.
enum class Reach { Open, Listening, Connecting };
enum class Op { Bind, Listen, Accept };

struct StateCase {
    const char* name;
    Reach reach;
    Op op;
    const char* source;
};
void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class BindListenAcceptState : public ::testing::TestWithParam<StateCase> {
protected:
    support::TcpListener peer;
};

TEST_P(BindListenAcceptState, WrongStateRaises40020AndChangesNothing) {
    const StateCase& c = GetParam();
    CEventSocket sock;
    switch (c.reach) {
    case Reach::Open: sock.Bind(Variant(0)); break;
    case Reach::Listening: sock.Listen(); break;
    case Reach::Connecting:
        // Completion of the connection is delivered through the queue, which this test does not
        // pump, so the object is still connecting when the refused call is made.
        sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{peer.port()}));
        break;
    }
    // Taken before the refused call and compared after it: the error must leave state, handle and
    // port alone.
    const std::int32_t state = sock.state();
    const std::int32_t handle = sock.SocketHandle();
    const std::int32_t localPort = sock.LocalPort();
    ASSERT_NE(handle, -1);

    const SocketError e = raisedBy([&] {
        switch (c.op) {
        case Op::Bind: sock.Bind(); break;
        case Op::Listen: sock.Listen(); break;
        // The state is judged before the id: on a closed object the same id raises 40006 in the
        // AcceptRejects test, but here 40020 is expected.
        case Op::Accept: sock.Accept(kNeverHandedOut); break;
        }
    });
    EXPECT_EQ(e.number(), 40020);
    EXPECT_EQ(e.description(), "Invalid operation at current state");
    EXPECT_EQ(e.source(), c.source);
    EXPECT_EQ(sock.state(), state);
    EXPECT_EQ(sock.SocketHandle(), handle);
    EXPECT_EQ(sock.LocalPort(), localPort);
}

// Listen on an open object is not among the cases because it is allowed, as
// ListenAfterBindKeepsThatBinding shows.
INSTANTIATE_TEST_SUITE_P(
    , BindListenAcceptState,
    ::testing::Values(
        StateCase{"BindWhenOpen", Reach::Open, Op::Bind, "CEventSocket.Bind"},
        StateCase{"BindWhenListening", Reach::Listening, Op::Bind, "CEventSocket.Bind"},
        StateCase{"ListenWhenListening", Reach::Listening, Op::Listen, "CEventSocket.Listen"},
        StateCase{"ListenWhenConnecting", Reach::Connecting, Op::Listen, "CEventSocket.Listen"},
        StateCase{"AcceptWhenOpen", Reach::Open, Op::Accept, "CEventSocket.Accept"},
        StateCase{"AcceptWhenListening", Reach::Listening, Op::Accept, "CEventSocket.Accept"},
        StateCase{"AcceptWhenConnecting", Reach::Connecting, Op::Accept, "CEventSocket.Accept"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AcceptRejects, IdsWithoutAWaitingRequestTakeNothingOver) {
    support::TcpListener server;
    CEventSocket other;
    EventLog otherLog;
    otherLog.attach(other);
    other.Connect(Variant("127.0.0.1"), Variant(std::int32_t{server.port()}));
    ASSERT_TRUE(pumpUntil([&] { return otherLog.count("Connect") == 1; }));
    auto peer = server.accept();
    ASSERT_TRUE(peer.valid());
    const std::int32_t otherHandle = other.SocketHandle();

    CEventSocket listener;
    std::int32_t expired = -1;
    // The handler only notes the id, so the request is dropped when it returns and the id expires.
    listener.onConnectionRequest = [&](std::int32_t id) { expired = id; };
    listener.Listen();
    auto caller = connectTo(listener.LocalPort());
    ASSERT_TRUE(pumpUntil([&] { return expired != -1; }));

    const struct {
        const char* what;
        std::int32_t id;
    } cases[] = {{"never handed out", kNeverHandedOut},
                 {"another object's connected socket", otherHandle},
                 {"a request whose handler has returned", expired}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each id, so that the 40006 cannot stem from the state left by the
        // previous attempt.
        CEventSocket sock;
        const SocketError e = raisedBy([&] { sock.Accept(c.id); });
        EXPECT_EQ(e.number(), 40006);
        EXPECT_EQ(e.description(),
                  "Wrong protocol or connection state for the requested transaction or request");
        EXPECT_EQ(e.source(), "CEventSocket.Accept");
        EXPECT_EQ(sock.state(), sckClosed);
        EXPECT_EQ(sock.SocketHandle(), -1);
    }

    // Trying to accept the handle of a connected object must not take anything from it, so traffic
    // is checked in both directions afterwards.
    EXPECT_EQ(other.state(), sckConnected);
    EXPECT_EQ(other.SocketHandle(), otherHandle);
    other.SendData(Variant("still mine"));
    EXPECT_EQ(peer.recvExactly(10), "still mine");
    peer.sendAll("back");
    ASSERT_TRUE(pumpUntil([&] { return other.BytesReceived() == 4; }));
}

TEST(ListenManyClients, EveryCallerIsServedOrClosedAndNothingLeaks) {
    constexpr int kClients = 200;
    // Sized under the listener's backlog of 5, so that no connection attempt has to retry.
    constexpr int kBurst = 5;
    // Keeps the service running: its stop would close every socket and hide a stray one.
    CEventSocket keeper;
    ws::PollDescriptor(); // the pump's own descriptors exist before counting
    const int descriptorsBefore = support::OpenDescriptorCount();
    std::vector<std::int32_t> ids;
    {
        CEventSocket listener;
        std::vector<std::unique_ptr<CEventSocket>> accepted;
        std::map<std::int32_t, bool> served; // caller's port -> accepted
        std::size_t echoed = 0;
        int closedSeen = 0;
        listener.onConnectionRequest = [&](std::int32_t id) {
            ids.push_back(id);
            // The id is already in the vector, so the 1st, 3rd, 5th and so on are accepted and the
            // rest left to be closed: 100 of 200.
            const bool take = ids.size() % 2 == 1;
            // During the event RemotePort is the caller's port. It is the key by which each client
            // later finds out, from its own localPort, whether it was accepted.
            served[listener.RemotePort()] = take;
            if (!take) {
                return;
            }
            auto conn = std::make_unique<CEventSocket>();
            // The handlers keep the plain pointer because `conn` is moved into `accepted` below;
            // the move changes the owner, not the address of the object.
            CEventSocket* raw = conn.get();
            raw->onDataArrival = [raw, &echoed](std::int32_t) {
                std::string text;
                raw->GetData(text);
                raw->SendData(Variant(text));
                // A message may arrive in pieces, and each piece is echoed as it comes. Counting
                // bytes instead of events makes the total comparable with `expected`.
                echoed += text.size();
            };
            raw->onCloseSck = [&closedSeen] { ++closedSeen; };
            raw->Accept(id);
            accepted.push_back(std::move(conn));
        };
        listener.Listen();
        const std::int32_t port = listener.LocalPort();

        std::vector<support::TcpConnection> clients;
        while (clients.size() < kClients) {
            for (int i = 0; i < kBurst; ++i) {
                clients.push_back(connectTo(port));
                ASSERT_TRUE(clients.back().valid()) << "client " << clients.size();
            }
            // The whole burst must be taken off the backlog before the next five connect.
            ASSERT_TRUE(pumpUntil([&] { return ids.size() == clients.size(); }));
        }
        // One entry per client means that no two shared a port. That holds because all clients
        // stay open in the vector, so their ports cannot be reused.
        ASSERT_EQ(served.size(), static_cast<std::size_t>(kClients));
        ASSERT_EQ(accepted.size(), static_cast<std::size_t>(kClients / 2));
        EXPECT_EQ(listener.state(), sckListening);

        std::size_t expected = 0;
        for (auto& c : clients) {
            if (served.at(c.localPort())) {
                // The text contains the client's port, so an echo that reached the wrong
                // connection would not match.
                const std::string msg = "client " + std::to_string(c.localPort());
                c.sendAll(msg);
                expected += msg.size();
            }
        }
        // All echoes must be sent before the clients read: the reads below run on this thread, and
        // nothing is pumped while they wait.
        ASSERT_TRUE(pumpUntil([&] { return echoed == expected; }, 5000));
        for (auto& c : clients) {
            SCOPED_TRACE(c.localPort());
            // One failure is enough: each further one would wait out its timeout.
            if (served.at(c.localPort())) {
                const std::string msg = "client " + std::to_string(c.localPort());
                ASSERT_EQ(c.recvExactly(msg.size()), msg);
            } else {
                ASSERT_TRUE(c.waitClosed());
            }
        }

        // Destroying the clients closes their ends, which must raise CloseSck once on each of the
        // 100 accepted objects; the refused callers have no object that could count.
        clients.clear();
        EXPECT_TRUE(pumpUntil([&] { return closedSeen == kClients / 2; }));
        accepted.clear();
        listener.CloseSck();
        pumpFor(20);
    }
    // Covers accepted and refused requests alike: whichever way a request ended, its id must have
    // no route and no registration.
    for (std::int32_t id : ids) {
        EXPECT_FALSE(hasRoute(id)) << id;
        EXPECT_FALSE(modEventSocket::IsSocketRegistered(id)) << id;
    }
    EXPECT_EQ(support::OpenDescriptorCount(), descriptorsBefore);
}

} // namespace
