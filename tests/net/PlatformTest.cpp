// The stand-in for Windows Sockets: notification rules, error numbers, host look-ups and tick
// counts.
#include "NamelessHost.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestPorts.h"
#include "modEventSocket.h"
#include "platform/EventLoop.h"
#include "platform/MessageWindow.h"
#include "platform/TickCount.h"
#include "platform/Winsock.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <poll.h>
#include <sys/resource.h>
#include <vector>

namespace {

// Message number the socket is selected with. The window procedure ignores the number it receives,
// so anything posted to the window is recorded in seen.
constexpr std::uint32_t kMsg = 2049;

// A raw socket selected for notifications into a window that records them.
class Notifications : public ::testing::Test {
protected:
    // Starts the library first, since creating a socket fails until then, and sets the window
    // procedure before selecting, so no notification can be dispatched to a window that does not
    // record.
    void SetUp() override {
        ws::WSADATA data;
        ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
        window = ws::CreateMessageWindow("STATIC", "test");
        // Runs only while a test pumps, so seen changes between pumps only if the test clears it.
        // The lambda holds this, which is why TearDown destroys the window before the fixture
        // goes.
        ws::SetWindowProc(window, [this](ws::HWND, std::uint32_t, ws::WPARAM w, ws::LPARAM l) {
            seen.push_back({static_cast<ws::SOCKET>(w), ws::SelectEvent(l), ws::SelectError(l)});
            return 0;
        });
        s = ws::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(s, ws::INVALID_SOCKET);
        // Mask 59 covers all the kinds the tests look for: read, write, accept, connect and close
        // each turn up under it. Selecting also makes the socket non-blocking, so later calls
        // return at once.
        ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, 59), 0);
    }
    // Undoes SetUp in reverse: the socket goes while its window still exists, and the library is
    // released last because closing the socket still needs it.
    void TearDown() override {
        ws::closesocket(s);
        ws::DestroyWindow(window);
        ws::WSACleanup();
    }
    // Starts a connect to this machine without waiting for the outcome, which arrives as a connect
    // message once the test pumps. On a non-blocking socket the usual answer is WSAEWOULDBLOCK,
    // but a connect that finishes at once is accepted too.
    void connectTo(std::uint16_t port) {
        ws::SOCKADDR_IN to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
        int rc = ws::connect(s, reinterpret_cast<ws::SOCKADDR*>(&to), sizeof to);
        ASSERT_TRUE(rc == 0 || ws::WSAGetLastError() == ws::WSAEWOULDBLOCK);
    }
    // Connects s to a fresh listener and returns the peer's side once the connect was told.
    support::TcpConnection connectedPeer() {
        // The pump lets the connect and write messages into seen before the peer is accepted.
        // Callers therefore start with those two entries recorded and must clear them or count
        // from there.
        connectTo(listener.port());
        pump(50);
        return listener.accept();
    }
    // Drops socket and error so that a whole run of messages can be compared with one expected
    // list, which checks order and number together.
    std::vector<int> kinds() const {
        std::vector<int> k;
        for (const auto& n : seen) {
            k.push_back(n.kind);
        }
        return k;
    }
    // The condition never holds, so this takes the full time. That is what a check that no further
    // message comes needs; a wait for something expected can use PumpUntil with a real condition
    // and end early.
    void pump(int ms) {
        ws::PumpUntil([] { return false; }, ms);
    }

    // One message as it was delivered: the socket comes from the first parameter, the event kind
    // and error are both unpacked from the second.
    struct Seen {
        ws::SOCKET socket;
        int kind;
        int error;
    };
    // In order of delivery. Tests clear it to begin a new phase, so sizes and positions count from
    // the last clear.
    std::vector<Seen> seen;
    support::TcpListener listener;
    ws::HWND window = 0;
    ws::SOCKET s = ws::INVALID_SOCKET;
};

TEST_F(Notifications, ConnectThenWriteThenOneReadUntilReceived) {
    connectTo(listener.port());
    pump(50);
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_CONNECT, ws::FD_WRITE}));
    auto peer = listener.accept();

    // Two separate arrivals, four bytes in all, and nothing received in between: only the first
    // may post a read.
    peer.sendAll("ab");
    pump(30);
    peer.sendAll("cd");
    pump(30);
    // Data arriving while a read is outstanding adds no message.
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_CONNECT, ws::FD_WRITE, ws::FD_READ}));

    // A receive that leaves data waiting brings a new read message.
    char buf[8];
    // Takes one of the four bytes. The three left over cause the fourth message after connect,
    // write and read, and they are what the later receive of 3 collects.
    ASSERT_EQ(ws::recv(s, buf, 1, 0), 1);
    pump(30);
    EXPECT_EQ(kinds().back(), ws::FD_READ);
    EXPECT_EQ(seen.size(), 4u);

    // The close waits until the data before it has been read.
    peer.close();
    pump(30);
    EXPECT_EQ(seen.size(), 4u);
    ASSERT_EQ(ws::recv(s, buf, sizeof buf, 0), 3);
    pump(30);
    // Taking the last three bytes posts no further read, so the fifth message is the close. Error
    // 0 marks an orderly end, unlike the reset tested below.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen.back().kind, ws::FD_CLOSE);
    EXPECT_EQ(seen.back().error, 0);
    // A successful send re-enables nothing, and after the close the socket is quiet.
    ws::send(s, "x", 1, 0);
    pump(30);
    EXPECT_EQ(seen.size(), 5u);
}

TEST_F(Notifications, RefusedConnectIsTheOnlyMessage) {
    connectTo(support::UnusedPort());
    pump(100);
    // A failed connect reports its error in the connect message itself, and no write message may
    // follow, because the socket never became writable for data.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].kind, ws::FD_CONNECT);
    EXPECT_EQ(seen[0].error, ws::WSAECONNREFUSED);
}

TEST_F(Notifications, WriteComesBackAfterASendWouldBlock) {
    auto peer = connectedPeer();
    seen.clear();
    std::string block(1 << 20, 'x');
    std::size_t queued = 0;
    int n;
    // The peer reads nothing yet, so the buffers on both sides fill until a send is refused. A
    // send may take only part of the block, so the returned counts are added up, not the block
    // size.
    while ((n = ws::send(s, block.data(), static_cast<int>(block.size()), 0)) != ws::SOCKET_ERROR) {
        queued += static_cast<std::size_t>(n);
        // Stops the test at 1 GiB if send never reports that it would block.
        ASSERT_LT(queued, 1u << 30);
    }
    ASSERT_EQ(ws::WSAGetLastError(), ws::WSAEWOULDBLOCK);
    // Still full, so no write message may come yet. It is due only after the peer has drained the
    // data and made room.
    pump(30);
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(peer.recvExactly(queued, 5000).size(), queued);
    ASSERT_TRUE(ws::PumpUntil([&] { return !seen.empty(); }, 3000));
    EXPECT_EQ(seen[0].kind, ws::FD_WRITE);
}

TEST_F(Notifications, ResetIsACloseWithItsError) {
    auto peer = connectedPeer();
    peer.reset();
    // back() needs a non-empty list. The connect and write messages from connectedPeer provide it,
    // which is why seen is not cleared here.
    ASSERT_TRUE(ws::PumpUntil([&] { return kinds().back() == ws::FD_CLOSE; }, 2000));
    EXPECT_EQ(seen.back().error, ws::WSAECONNRESET);
    char c;
    // The reset was already reported in the close message, yet a later send must still fail with
    // the same error.
    EXPECT_EQ(ws::send(s, &c, 1, 0), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAECONNRESET);
}

TEST(HostLookup, CancelledLookUpNeverCompletes) {
    ws::WSADATA data;
    ws::WSAStartup(0x0101, &data);
    int completions = 0;
    const ws::HWND w = ws::CreateMessageWindow("STATIC", "lookups");
    ws::SetWindowProc(w, [&](ws::HWND, std::uint32_t, ws::WPARAM, ws::LPARAM) {
        ++completions;
        return 0;
    });
    char area1[1024];
    char area2[1024];
    // Each look-up gets an area of its own, because the result is written into the caller's
    // buffer. Both buffers have to stay in place until the pumping is over.
    const ws::HANDLE cancelled = ws::WSAAsyncGetHostByName(w, 2048, "localhost", area1, 1024);
    const ws::HANDLE kept = ws::WSAAsyncGetHostByName(w, 2048, "localhost", area2, 1024);
    ASSERT_NE(cancelled, 0);
    ASSERT_NE(kept, cancelled);
    EXPECT_EQ(ws::WSACancelAsyncRequest(cancelled), 0);
    ASSERT_TRUE(ws::PumpUntil([&] { return completions == 1; }, 3000));
    // The handler counts completions of either look-up, so this extra time gives the cancelled one
    // a chance to show up as a second count.
    ws::PumpUntil([] { return false; }, 100);
    EXPECT_EQ(completions, 1);
    // The entry lies at the start of the area passed to the look-up and is read in place. Its
    // address is four bytes in network order, the same form inet_addr returns, so the two compare
    // directly.
    const auto* entry = reinterpret_cast<const ws::HOSTENT*>(area2);
    EXPECT_EQ(entry->h_addrtype, AF_INET);
    EXPECT_EQ(entry->h_length, 4);
    ASSERT_NE(entry->h_addr_list[0], nullptr);
    std::uint32_t addr;
    std::memcpy(&addr, entry->h_addr_list[0], 4);
    EXPECT_EQ(addr, ws::inet_addr("127.0.0.1"));
    // A completed look-up can no longer be cancelled.
    EXPECT_EQ(ws::WSACancelAsyncRequest(kept), ws::SOCKET_ERROR);
    ws::DestroyWindow(w);
    ws::WSACleanup();
}

TEST(WinsockErrors, ErrnoAndLookUpFailuresMapToWinsockNumbers) {
    // Several errno values share one number: a connect in progress reads as would-block (10035),
    // and writing to a closed connection reads as a reset (10054).
    const std::vector<std::pair<int, int>> table = {
        {EWOULDBLOCK, 10035}, {EINPROGRESS, 10035}, {ECONNREFUSED, 10061}, {ECONNRESET, 10054},
        {EPIPE, 10054},       {EADDRINUSE, 10048},  {ETIMEDOUT, 10060},    {EHOSTUNREACH, 10065},
        {EACCES, 10013},      {EMFILE, 10024},      {ENOTCONN, 10057},     {ENOSPC, 10014},
    };
    for (const auto& [err, code] : table) {
        EXPECT_EQ(ws::ErrnoToWinsock(err), code) << err;
    }
    EXPECT_EQ(ws::AddrInfoToWinsock(EAI_NONAME), 11001);
    EXPECT_EQ(ws::AddrInfoToWinsock(EAI_AGAIN), 11002);
    EXPECT_EQ(ws::AddrInfoToWinsock(EAI_FAIL), 11003);
}

TEST(WinsockErrors, CallsBeforeStartUpFail) {
    ws::WSADATA data;
    // The low byte is the major version and the high byte the minor, so 0x0001 asks for 1.0 where
    // the other tests ask for 1.1. The refused call starts nothing, so the checks below still meet
    // an unstarted library.
    EXPECT_EQ(ws::WSAStartup(0x0001, &data), ws::WSAVERNOTSUPPORTED);
    // Start-up holds for the whole process. If a socket object already holds the library open, the
    // failures expected below cannot occur, so the test is skipped.
    if (net::modEventSocket::ServiceStarted()) {
        GTEST_SKIP() << "the library is held open by a socket object";
    }
    EXPECT_EQ(ws::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP), ws::INVALID_SOCKET);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSANOTINITIALISED);
    // A clean-up without a successful start-up has nothing to release and reports failure.
    EXPECT_EQ(ws::WSACleanup(), ws::SOCKET_ERROR);
}

TEST(TickCount, DifferencesSurviveTheWrap) {
    // Later tick first, and the subtraction wraps in 32 bits: 0x80000005 - 0x7FFFFFFB = 10,
    // although the signed values lie at opposite ends of the range.
    EXPECT_EQ(ws::TickDifference(INT32_MIN + 5, INT32_MAX - 4), 10u);
    EXPECT_EQ(ws::TickDifference(-1, -11), 10u);
    EXPECT_EQ(ws::TickDifference(3, -2), 5u);
    const std::int32_t a = ws::GetTickCount();
    const std::int32_t b = ws::GetTickCount();
    // b was read after a. With the arguments swapped, a step of even one tick would wrap to a huge
    // unsigned number.
    EXPECT_LT(ws::TickDifference(b, a), 1000u);
}

} // namespace

namespace {

// User plus system time of the whole process. Time spent asleep does not count, which is how a
// sleeping pump is told from a busy one.
double cpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// An idle pump sleeps in the kernel, also with sockets open whose peer has closed and whose
// close was already reported.
TEST_F(Notifications, IdlePumpDoesNotSpin) {
    auto peer = connectedPeer();
    peer.close();
    pump(50);
    // The close must already have been reported. From here on the socket stays readable at end of
    // stream, so a pump that kept polling it for reading would wake again and again.
    ASSERT_EQ(kinds().back(), ws::FD_CLOSE);
    const double before = cpuSeconds();
    pump(600);
    // A loop that spins for the 600 ms would use about 0.6 s of processor time, twice the limit; a
    // sleeping one uses next to none.
    EXPECT_LT(cpuSeconds() - before, 0.3);
}

} // namespace

namespace {

// A timeout of 0 only looks at the present state. With one descriptor poll returns 1 when it is
// ready; a timeout or a failed poll gives false.
bool readable(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 1;
}

// Another toolkit's event loop watches this one descriptor and dispatches when it fires.
TEST_F(Notifications, PollDescriptorFiresForQueuedMessagesAndReadySockets) {
    const int fd = ws::PollDescriptor();
    ASSERT_GE(fd, 0);
    // Empties the queue first, so that the descriptor starts quiet and the counts below cover only
    // what this test causes.
    ws::DispatchPending(100);
    EXPECT_FALSE(readable(fd, 0));

    ws::PostMessage(window, 4321, 0, 0);
    EXPECT_TRUE(readable(fd, 0));
    // The return value is the number of messages dispatched. Once the queue is empty the
    // descriptor must go quiet again, or an outer loop watching it would never sleep.
    EXPECT_EQ(ws::DispatchPending(100), 1);
    EXPECT_FALSE(readable(fd, 0));

    connectTo(listener.port());
    // The connect completes against the listener's backlog, before accept is called. Nothing has
    // been pumped since, so socket readiness alone has to make the descriptor fire.
    EXPECT_TRUE(readable(fd, 1000));
    EXPECT_EQ(ws::DispatchPending(100), 2); // connect, then write
    EXPECT_FALSE(readable(fd, 0));
    auto peer = listener.accept();
    peer.sendAll("x");
    EXPECT_TRUE(readable(fd, 1000));
}

} // namespace

namespace {

// Windows fails a negative length with 10014; here it must never become a huge size that
// takes data into a buffer too small for it.
TEST_F(Notifications, NegativeLengthsFailWithBadAddressAndTouchNothing) {
    auto peer = connectedPeer();
    // Data must be waiting, so that a receive that mishandled its length would have something to
    // take.
    peer.sendAll("data");
    pump(30);
    // Known text, so that any write into the buffer shows afterwards.
    char buf[8] = "unused";
    ws::SOCKADDR_IN from{};
    int fromLen = sizeof from;
    int negativeFromLen = -1;
    ws::SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.port());
    to.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    auto* fromAddress = reinterpret_cast<ws::SOCKADDR*>(&from);
    const auto* toAddress = reinterpret_cast<const ws::SOCKADDR*>(&to);
    // The calls are stored and run later, so that each one gets the same preparation and the same
    // two checks. They cover both the data length and the address length.
    const std::vector<std::pair<const char*, std::function<int()>>> calls = {
        {"recv", [&] { return ws::recv(s, buf, -1, 0); }},
        {"recv, peeking", [&] { return ws::recv(s, buf, -5, MSG_PEEK); }},
        {"send", [&] { return ws::send(s, buf, -1, 0); }},
        {"recvfrom", [&] { return ws::recvfrom(s, buf, -1, 0, fromAddress, &fromLen); }},
        {"recvfrom, address length",
         [&] { return ws::recvfrom(s, buf, sizeof buf, 0, fromAddress, &negativeFromLen); }},
        {"sendto", [&] { return ws::sendto(s, buf, INT_MIN, 0, toAddress, sizeof to); }},
        {"sendto, address length", [&] { return ws::sendto(s, buf, 1, 0, toAddress, -16); }},
    };
    for (const auto& [name, call] : calls) {
        // Cleared before each call, otherwise the WSAEFAULT left by the previous one would satisfy
        // the check.
        ws::WSASetLastError(0);
        EXPECT_EQ(call(), ws::SOCKET_ERROR) << name;
        EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEFAULT) << name;
    }
    EXPECT_STREQ(buf, "unused");
    EXPECT_EQ(negativeFromLen, -1);
    // Nothing was taken and nothing went out.
    EXPECT_EQ(ws::recv(s, buf, sizeof buf, 0), 4);
    EXPECT_EQ(std::string(buf, 4), "data");
    ws::send(s, "!", 1, 0);
    // The first byte the peer sees is this one, so none of the failed sends put anything on the
    // connection.
    EXPECT_EQ(peer.recvExactly(1), "!");
}

// Linux would take 0.0.0.0 for this machine and connect; Windows refuses it.
TEST_F(Notifications, ConnectToTheWildcardAddressIsRefusedAtOnce) {
    ws::SOCKADDR_IN to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(listener.port());
    to.sin_addr.s_addr = ws::inet_addr("0.0.0.0");
    // The error comes from the call itself and not as WSAEWOULDBLOCK with a connect message later.
    // The checks after it confirm that no message follows and that the listener gets no
    // connection.
    EXPECT_EQ(ws::connect(s, reinterpret_cast<ws::SOCKADDR*>(&to), sizeof to), ws::SOCKET_ERROR);
    EXPECT_EQ(ws::WSAGetLastError(), ws::WSAEADDRNOTAVAIL);
    pump(50);
    EXPECT_TRUE(seen.empty());
    EXPECT_FALSE(listener.accept(100).valid());
}

// A new selection posts at once what holds now, read before write, including what arose
// while its kind was not selected and what was posted before.
TEST_F(Notifications, NewSelectionPostsWhatHoldsNow) {
    auto peer = connectedPeer();
    peer.sendAll("ab");
    pump(30);
    ASSERT_EQ(kinds(), (std::vector<int>{ws::FD_CONNECT, ws::FD_WRITE, ws::FD_READ}));
    seen.clear();
    // The two bytes are still unread, so the read is posted again even though it was already told.
    // The connect is not repeated: it is a past event, not a state that holds now.
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, 59), 0);
    pump(30);
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_READ, ws::FD_WRITE}));

    char buf[8];
    ASSERT_EQ(ws::recv(s, buf, sizeof buf, 0), 2);
    // A selection replaces the previous one, so reads are now unselected. It posts a write at
    // once, which is pumped and cleared to leave seen empty for the next step.
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, ws::FD_WRITE | ws::FD_CLOSE), 0);
    pump(30);
    seen.clear();
    peer.sendAll("cd");
    pump(30);
    EXPECT_TRUE(seen.empty());
    // The bytes that arrived while reads were unselected were not announced then; selecting reads
    // again announces them.
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, 59), 0);
    pump(30);
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_READ, ws::FD_WRITE}));

    ASSERT_EQ(ws::recv(s, buf, sizeof buf, 0), 2);
    peer.close();
    ASSERT_TRUE(ws::PumpUntil([&] { return kinds().back() == ws::FD_CLOSE; }, 2000));
    seen.clear();
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, 59), 0);
    pump(30);
    // All data has been taken, so no read is posted. The socket still counts as writable after the
    // peer's close, and the close itself is told again, last.
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_WRITE, ws::FD_CLOSE}));
}

TEST_F(Notifications, NewSelectionOfAListenerPostsTheWaitingConnection) {
    ws::SOCKADDR_IN at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = ws::inet_addr("127.0.0.1");
    // The port is still 0 from the initialiser, so the system picks a free one. getsockname then
    // fills in the real port for the caller to use.
    ASSERT_EQ(ws::bind(s, reinterpret_cast<ws::SOCKADDR*>(&at), sizeof at), 0);
    ASSERT_EQ(ws::listen(s, 4), 0);
    int len = sizeof at;
    ASSERT_EQ(ws::getsockname(s, reinterpret_cast<ws::SOCKADDR*>(&at), &len), 0);
    auto caller = support::TcpConnection::ConnectTo(ntohs(at.sin_port));
    ASSERT_TRUE(ws::PumpUntil([&] { return !seen.empty(); }, 2000));
    ASSERT_EQ(kinds(), std::vector<int>{ws::FD_ACCEPT});
    // The connection has not been accepted and so is still waiting, which makes the new selection
    // tell it again. seen is not cleared, hence two accepts.
    ASSERT_EQ(ws::WSAAsyncSelect(s, window, kMsg, 59), 0);
    pump(30);
    EXPECT_EQ(kinds(), (std::vector<int>{ws::FD_ACCEPT, ws::FD_ACCEPT}));
}

} // namespace

namespace {

// Copies the addresses out, in network order, because the library may reuse the entry on the next
// look-up. A null entry gives an empty list; otherwise a null pointer ends the address list.
std::vector<std::uint32_t> entryAddresses(const ws::HOSTENT* entry) {
    std::vector<std::uint32_t> out;
    for (char** a = entry != nullptr ? entry->h_addr_list : nullptr; a != nullptr && *a != nullptr;
         ++a) {
        std::uint32_t v = 0;
        std::memcpy(&v, *a, 4);
        out.push_back(v);
    }
    return out;
}

} // namespace

// A machine whose name nothing resolves (no hosts entry, no DNS), as in a namespace of its own.
TEST(HostLookup, TheMachinesOwnNameGivesItsInterfaceAddressesLoopbackLast) {
    const support::NamelessHost host;
    if (!host.unavailable().empty()) {
        GTEST_SKIP() << host.unavailable();
    }
    ws::WSADATA data;
    ASSERT_EQ(ws::WSAStartup(0x0101, &data), 0);
    const std::vector<std::uint32_t> own = entryAddresses(ws::gethostbyname(host.name().c_str()));
    std::string shout = host.name();
    for (char& ch : shout) {
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    // The same name in capitals must give the same addresses in the same order.
    const std::vector<std::uint32_t> upper = entryAddresses(ws::gethostbyname(shout.c_str()));
    ws::WSACleanup();

    // Every address of an interface that is up, as the kernel lists them.
    std::vector<std::uint32_t> interfaces;
    ifaddrs* list = nullptr;
    ASSERT_EQ(::getifaddrs(&list), 0);
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        // An interface can be listed without an address, so the pointer is checked before the
        // family is read.
        if (i->ifa_addr != nullptr && i->ifa_addr->sa_family == AF_INET &&
            (i->ifa_flags & IFF_UP) != 0) {
            interfaces.push_back(
                reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
        }
    }
    ::freeifaddrs(list);
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(upper, own);
    EXPECT_EQ(own.back(), ws::inet_addr("127.0.0.1"));
    // The kernel's order is not the one under test here, so both lists are sorted before
    // comparing. The order of own is checked separately below.
    std::sort(interfaces.begin(), interfaces.end());
    std::vector<std::uint32_t> sorted = own;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, interfaces);
    const auto firstLoopback = std::find_if(
        own.begin(), own.end(), [](std::uint32_t a) { return (ntohl(a) >> 24) == 127; });
    EXPECT_TRUE(std::all_of(firstLoopback, own.end(),
                            [](std::uint32_t a) { return (ntohl(a) >> 24) == 127; }));
}
