/*
 * Drives a CEventSocket as a TCP client against a real listener on this machine, from connecting
 * and look-ups through receiving and sending to closing and errors. Events come mostly while the
 * loop is pumped, so a test acts, pumps until the log or the state shows the result, and often
 * pumps on to see that nothing more follows. Failures take two ways: a call that is wrong at once
 * raises SocketError, while one found out later becomes an Error event and puts the object into
 * sckError. The peer works below the event loop, partly on a thread of its own, so that transfers
 * larger than the buffers can drain.
 */
#include "EventLog.h"
#include "RaisedError.h"
#include "SocketError.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestPorts.h"
#include "modEventSocket.h"
#include "platform/Winsock.h"

#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace net;
using namespace nettest;

namespace {

// Gives each test a listener, an unconnected object and a log that records the object's events. A
// test that sets a handler itself replaces the log's, and must then record what it still wants to
// count.
class TcpClient : public ::testing::Test {
protected:
    void SetUp() override { log.attach(sock); }

    // Connects sock to the listener and returns the peer's side.
    support::TcpConnection connectToPeer() {
        sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
        // A function that returns a value cannot use ASSERT, so a failed connect is noted and the
        // returned connection may be invalid.
        EXPECT_TRUE(pumpUntil([&] { return log.count("Connect") == 1; }));
        return listener.accept();
    }

    support::TcpListener listener;
    CEventSocket sock;
    EventLog log;
};

// Test data in which a lost, repeated or moved block shows. Bytes 0, 1 and 2 are 0, 131 and 6 (262
// & 0xFF); byte 4096 is 1 where byte 0 is 0, since the second term grows by one every 4096 bytes.
// The sequence repeats only after 1 MiB. A shorter pattern is the beginning of a longer one.
std::string pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        s[i] = static_cast<char>((i * 131 + i / 4096) & 0xFF);
    }
    return s;
}

TEST_F(TcpClient, ConnectsAndCarriesDataBothWays) {
    auto peer = connectToPeer();
    ASSERT_TRUE(peer.valid());
    EXPECT_EQ(sock.state(), sckConnected);
    EXPECT_EQ(sock.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.port());
    // Bound to a port the system chose, which is what the peer sees.
    EXPECT_NE(sock.LocalPort(), 0);

    sock.SendData(Variant("hello"));
    sock.SendData(Variant(std::int32_t{-2}));
    // The number goes out as its four bytes, lowest first: -2 is FE FF FF FF. With the five of
    // "hello" that makes 9, and nothing marks the border between the two sends.
    EXPECT_EQ(peer.recvExactly(9), std::string("hello\xFE\xFF\xFF\xFF", 9));

    // Every byte value survives the trip as text.
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    peer.sendAll(all);
    // Waits for the count instead of an event, since 256 bytes may come in more than one arrival.
    ASSERT_TRUE(pumpUntil([&] { return sock.BytesReceived() == 256; }));
    std::string text;
    sock.GetData(text);
    EXPECT_EQ(text, all);
    EXPECT_EQ(sock.BytesReceived(), 0);
}

TEST_F(TcpClient, ConnectsToAHostNameThroughALookUp) {
    sock.Connect(Variant("localhost"), Variant(std::to_string(listener.port())));
    // The port is given as text and still accepted. The result of the look-up is delivered by the
    // loop, so the state directly after the call is still the resolving one.
    EXPECT_EQ(sock.state(), sckResolvingHost);
    ASSERT_TRUE(pumpUntil([&] { return log.count("Connect") == 1; }));
    EXPECT_EQ(sock.state(), sckConnected);
    EXPECT_EQ(sock.RemoteHostIP(), "127.0.0.1");
    EXPECT_EQ(sock.RemoteHost(), "localhost");
    // A finished look-up gives up its route. The table may then be empty or hold a free entry
    // marked -1.
    EXPECT_TRUE(modEventSocket::LookupRoutes().empty() ||
                modEventSocket::LookupRoutes()[0].handle == -1);
}

TEST_F(TcpClient, PeerCloseIsReportedOnceAndEndsReading) {
    auto peer = connectToPeer();
    peer.sendAll("unread");
    ASSERT_TRUE(pumpUntil([&] { return sock.BytesReceived() == 6; }));
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return log.count("CloseSck") == 1; }));
    pumpFor(100);
    EXPECT_EQ(log.count("CloseSck"), 1);
    // A close by the peer does not lead to sckClosed. The unread bytes remain counted, but GetData
    // already refuses them with 40006 because the state is no longer sckConnected.
    EXPECT_EQ(sock.state(), sckClosing);
    EXPECT_EQ(sock.BytesReceived(), 6);
    auto e = raisedBy([&] {
        std::string t;
        sock.GetData(t);
    });
    EXPECT_EQ(e.number(), 40006);
    EXPECT_EQ(e.source(), "CEventSocket.GetData");
    // Only CloseSck leads back to sckClosed; then the object connects again.
    EXPECT_EQ(raisedBy([&] { sock.Connect(); }).number(), 40020);
    sock.CloseSck();
    EXPECT_EQ(sock.state(), sckClosed);
    auto again = connectToPeer();
    EXPECT_TRUE(again.valid());
}

TEST_F(TcpClient, DataSentJustBeforeThePeerClosesIsDeliveredFirst) {
    auto peer = connectToPeer();
    const std::string payload = pattern(1 << 20);
    std::size_t heldAtClose = 0;
    // Replaces the log's handler, so it adds the event name itself; the wait below counts it. The
    // byte count is taken inside the handler to show that all data was held before the close was
    // told.
    sock.onCloseSck = [&] {
        log.events.push_back("CloseSck");
        heldAtClose = static_cast<std::size_t>(sock.BytesReceived());
    };
    peer.sendAll(payload);
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return log.count("CloseSck") == 1; }, 10000));
    EXPECT_EQ(heldAtClose, payload.size());
    std::string text;
    sock.CloseSck();
    // The object's own CloseSck throws away whatever was still unread.
    EXPECT_EQ(sock.BytesReceived(), 0);
}

// Small and large arrivals one after the other, each read whole in its DataArrival: every
// byte arrives once and in order, whatever size each receive asked for.
TEST_F(TcpClient, ArrivalsOfEverySizeAreReadWholeAndInOrder) {
    auto peer = connectToPeer();
    std::string received;
    // Takes everything at once and checks it against the announced total.
    sock.onDataArrival = [&](std::int32_t total) {
        std::string chunk;
        sock.GetData(chunk);
        EXPECT_EQ(chunk.size(), static_cast<std::size_t>(total));
        received += chunk;
    };
    std::string sent;
    for (const std::size_t size : {std::size_t{5}, std::size_t{4096}, std::size_t{4097},
                                   std::size_t{3} << 20, std::size_t{1}, std::size_t{70000}}) {
        // Cuts the next stretch out of one continuous pattern: after the first 5 bytes, the second
        // block holds bytes 5 to 4100. Everything sent so far is therefore always the start of
        // that pattern.
        const std::string block = pattern(size + sent.size()).substr(sent.size());
        sent += block;
        peer.sendAll(block);
        ASSERT_TRUE(pumpUntil([&] { return received.size() >= sent.size(); }, 10000)) << size;
        // The wait ends at the expected size or above it; this check then catches bytes that were
        // delivered twice.
        ASSERT_EQ(received.size(), sent.size()) << size;
    }
    // Compared inside EXPECT_TRUE so that a failure does not print megabytes of data.
    EXPECT_TRUE(received == sent);
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return log.count("CloseSck") == 1; }));
    EXPECT_EQ(sock.BytesReceived(), 0);
}

// A message the socket already holds whole is one arrival, however large, up to the receive
// buffer: the program reads each arrival as one message.
TEST_F(TcpClient, WhatTheSocketHoldsIsReadInOneArrival) {
    auto peer = connectToPeer();
    std::vector<std::size_t> arrivals;
    sock.onDataArrival = [&](std::int32_t) {
        std::string chunk;
        sock.GetData(chunk);
        arrivals.push_back(chunk.size());
    };
    // The sizes sit just below, at and just above 4096, with two well beyond it.
    for (const std::size_t size : {std::size_t{4095}, std::size_t{4096}, std::size_t{4097},
                                   std::size_t{9000}, std::size_t{60000}}) {
        // Small traffic first, as in a lobby before a long list arrives.
        arrivals.clear();
        peer.sendAll("ok");
        ASSERT_TRUE(pumpUntil([&] { return !arrivals.empty(); }));
        // Forgets the arrival of "ok", so the list can only hold what the next block causes.
        arrivals.clear();
        // Sent before the loop runs, so it is all there when the notification is handled.
        peer.sendAll(pattern(size));
        ASSERT_TRUE(pumpUntil([&] { return !arrivals.empty(); })) << size;
        // Time for a second arrival to appear, should the block have been split.
        pumpFor(50);
        EXPECT_EQ(arrivals, std::vector<std::size_t>{size}) << size;
    }
}

// Nothing is read in between, so the reported total grows: 3 for "abc", then 7 with "defg" added.
// The second send may come in pieces, hence at least two arrivals and a check of the last one.
TEST_F(TcpClient, DataArrivalReportsAllUnreadBytes) {
    auto peer = connectToPeer();
    peer.sendAll("abc");
    ASSERT_TRUE(pumpUntil([&] { return log.arrivals.size() == 1; }));
    peer.sendAll("defg");
    ASSERT_TRUE(pumpUntil([&] { return sock.BytesReceived() == 7; }));
    ASSERT_GE(log.arrivals.size(), 2u);
    EXPECT_EQ(log.arrivals.front(), 3);
    EXPECT_EQ(log.arrivals.back(), 7);
}

// A reset takes the error way: it sets sckError and reports 10054, where an orderly close by the
// peer raises CloseSck and sets sckClosing.
TEST_F(TcpClient, PeerResetIsAnErrorEvent) {
    auto peer = connectToPeer();
    peer.reset();
    ASSERT_TRUE(pumpUntil([&] { return !log.errors.empty(); }));
    EXPECT_EQ(log.errors[0].Number, 10054);
    EXPECT_EQ(log.errors[0].Description, "Connection reset by peer.");
    EXPECT_EQ(log.errors[0].Source, "CEventSocket.PostSocket");
    EXPECT_EQ(sock.state(), sckError);
}

TEST_F(TcpClient, RefusedConnectionIsAnErrorEvent) {
    sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{support::UnusedPort()}));
    ASSERT_TRUE(pumpUntil([&] { return !log.errors.empty(); }));
    pumpFor(50);
    // The failure is the one event of the attempt; no Connect and no CloseSck accompany it.
    ASSERT_EQ(log.events, std::vector<std::string>{"Error"});
    EXPECT_EQ(log.errors[0].Number, 10061);
    EXPECT_EQ(log.errors[0].Description, "Connection refused.");
    EXPECT_EQ(log.errors[0].Source, "CEventSocket.PostSocket");
    EXPECT_EQ(log.errors[0].sCode, 0);
    // Handlers receive this as true, so no message box appears unless one of them sets it to
    // false.
    EXPECT_TRUE(log.errors[0].CancelDisplay);
    EXPECT_EQ(sock.state(), sckError);
}

// Linux would take 0.0.0.0 for this machine; the object raises Windows' refusal instead.
TEST_F(TcpClient, ConnectToTheWildcardAddressRaisesAddressNotAvailable) {
    const SocketError e =
        raisedBy([&] { sock.Connect(Variant("0.0.0.0"), Variant(std::int32_t{listener.port()})); });
    EXPECT_EQ(e.number(), 10049);
    EXPECT_EQ(e.description(), "Cannot assign requested address.");
    EXPECT_EQ(e.source(), "CEventSocket.ConnectToIP");
    // The refusal is raised out of the call itself, with no Error event, and the state stays where
    // Connect had brought it.
    EXPECT_EQ(sock.state(), sckConnecting);
    pumpFor(50);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(listener.accept(100).valid());
}

TEST_F(TcpClient, UnknownHostIsAnErrorEvent) {
    // The ending .invalid is reserved and never names a real host. The longer wait below allows
    // for a slow resolver.
    sock.Connect(Variant("no-such-host.invalid"), Variant(std::int32_t{10000}));
    EXPECT_EQ(sock.state(), sckResolvingHost);
    ASSERT_TRUE(pumpUntil([&] { return !log.errors.empty(); }, 10000));
    // A resolver says there is no such host; a machine that cannot reach one (no network, as in
    // a private namespace) can only say to try again. Either is a lookup failure.
    const std::map<int, std::string> lookupFailures = {{11001, "Host not found."},
                                                       {11002, "Nonauthoritative host not found."}};
    const auto failure = lookupFailures.find(log.errors[0].Number);
    ASSERT_NE(failure, lookupFailures.end()) << log.errors[0].Number;
    EXPECT_EQ(log.errors[0].Description, failure->second);
    EXPECT_EQ(log.errors[0].Source, "CEventSocket.ConnectToIP");
    EXPECT_EQ(sock.state(), sckError);
}

TEST_F(TcpClient, CloseDuringALookUpCancelsIt) {
    sock.Connect(Variant("localhost"), Variant(std::int32_t{listener.port()}));
    ASSERT_EQ(sock.state(), sckResolvingHost);
    sock.CloseSck();
    EXPECT_EQ(sock.state(), sckClosed);
    // Without the cancellation the look-up would finish within this time and go on to connect,
    // which the log, the state and the listener would each show.
    pumpFor(300);
    EXPECT_TRUE(log.events.empty());
    EXPECT_EQ(sock.state(), sckClosed);
    EXPECT_FALSE(listener.accept(100).valid());
}

TEST_F(TcpClient, ArgumentAndStateErrors) {
    const std::string longText =
        "The argument passed to a function was not in the correct format or in the specified "
        "range.";
    // One faulty call together with the error it must raise; the text in what names the case in
    // failure messages.
    struct Case {
        const char* what;
        std::function<void(CEventSocket&)> call;
        int number;
        std::string description;
        std::string source;
    };
    // Calls made on an unconnected object. A port outside 1 to 65535 gives 40014, as with 0 and
    // 65536, while a value that cannot be turned into a number at all gives 40018.
    const std::vector<Case> closed = {
        {"port 0", [](CEventSocket& s) { s.Connect(Variant("127.0.0.1"), Variant(0)); }, 40014,
         longText, "CEventSocket.Connect"},
        {"port 65536", [](CEventSocket& s) { s.Connect(Variant("127.0.0.1"), Variant(65536)); },
         40014, longText, "CEventSocket.Connect"},
        {"port text", [](CEventSocket& s) { s.Connect(Variant("127.0.0.1"), Variant("abc")); },
         40018, "Unsupported variant type.", "CEventSocket.Connect"},
        {"port NaN",
         [](CEventSocket& s) {
             // The argument is of a numeric type but has no integer value, so it counts as
             // unsupported, not as out of range.
             s.Connect(Variant("127.0.0.1"), Variant(std::numeric_limits<double>::quiet_NaN()));
         },
         40018, "Unsupported variant type.", "CEventSocket.Connect"},
        {"RemotePort range", [](CEventSocket& s) { s.SetRemotePort(65536); }, 40014, longText,
         "CEventSocket.RemotePort"},
        {"LocalPort range", [](CEventSocket& s) { s.SetLocalPort(-1); }, 40014, longText,
         "CEventSocket.LocalPort"},
        {"send unconnected", [](CEventSocket& s) { s.SendData(Variant("x")); }, 40006,
         "Wrong protocol or connection state for the requested transaction or request",
         "CEventSocket.SendData"},
        {"read unconnected",
         [](CEventSocket& s) {
             std::string t;
             s.GetData(t);
         },
         40006, "Wrong protocol or connection state for the requested transaction or request",
         "CEventSocket.GetData"},
    };
    for (const Case& c : closed) {
        // A fresh object for each case, so that nothing an earlier call stored can affect the
        // next. The state must still be sckClosed afterwards.
        CEventSocket s;
        auto e = raisedBy([&] { c.call(s); });
        EXPECT_EQ(e.number(), c.number) << c.what;
        EXPECT_EQ(e.description(), c.description) << c.what;
        EXPECT_EQ(e.source(), c.source) << c.what;
        EXPECT_EQ(s.state(), sckClosed) << c.what;
    }

    auto peer = connectToPeer();
    // These run one after another on the same connected object, so each refusal must leave the
    // connection untouched. The description is left empty because they all share one text, checked
    // in the loop.
    const std::vector<Case> connected = {
        {"Connect", [](CEventSocket& s) { s.Connect(); }, 40020, "", "CEventSocket.Connect"},
        {"RemotePort", [](CEventSocket& s) { s.SetRemotePort(1); }, 40020, "",
         "CEventSocket.RemotePort"},
        {"RemoteHost", [](CEventSocket& s) { s.SetRemoteHost("x"); }, 40020, "",
         "CEventSocket.RemoteHost"},
        {"LocalPort", [](CEventSocket& s) { s.SetLocalPort(1); }, 40020, "",
         "CEventSocket.LocalPort"},
        {"Protocol", [](CEventSocket& s) { s.SetProtocol(1); }, 40020, "", "CEventSocket.Protocol"},
    };
    for (const Case& c : connected) {
        auto e = raisedBy([&] { c.call(sock); });
        EXPECT_EQ(e.number(), c.number) << c.what;
        EXPECT_EQ(e.description(), "Invalid operation at current state") << c.what;
        EXPECT_EQ(e.source(), c.source) << c.what;
        EXPECT_EQ(sock.state(), sckConnected) << c.what;
    }
    // Empty text sends nothing and raises nothing.
    const auto before = log.events.size();
    sock.SendData(Variant(""));
    sock.SendData(Variant(Bytes{}));
    EXPECT_EQ(log.events.size(), before);
}

TEST_F(TcpClient, LargeSendArrivesWholeAndInOrder) {
    auto peer = connectToPeer();
    const std::string first = pattern(8 << 20);
    const std::string second = "tail";
    std::string received;
    sock.SendData(Variant(first));
    // Still draining: the second block must wait behind the first. The peer starts reading
    // only now, or on a busy machine it may drain 8 MiB as fast as one send loop writes it.
    sock.SendData(Variant(second));
    // The peer reads on its own thread while this one runs the loop, since the object can send on
    // only as the peer makes room. The string belongs to the thread until join and is not looked
    // at before.
    std::thread reader([&] { received = peer.recvExactly(first.size() + 4, 20000); });
    ASSERT_TRUE(pumpUntil([&] { return log.count("SendComplete") >= 1; }, 20000));
    reader.join();
    ASSERT_EQ(received.size(), first.size() + 4);
    EXPECT_TRUE(received == first + second);

    // Progress: bytes sent in each call, remaining count when the network blocked, then
    // (sent, 0) right before SendComplete.
    std::int64_t total = 0;
    for (const auto& [sent, left] : log.progress) {
        EXPECT_GT(sent, 0);
        total += sent;
    }
    // Each report gives the bytes newly sent, not a running total, so together they make up both
    // blocks.
    EXPECT_EQ(total, static_cast<std::int64_t>(first.size() + second.size()));
    ASSERT_GE(log.progress.size(), 2u) << "8 MiB should not fit in one send";
    EXPECT_EQ(log.progress.back().second, 0);
    for (std::size_t i = 0; i + 1 < log.progress.size(); ++i) {
        // A remainder of 0 belongs to the last report alone. An earlier one would mean that the
        // first block was called finished while the second still waited.
        EXPECT_GT(log.progress[i].second, 0);
    }
    ASSERT_GE(log.events.size(), 2u);
    EXPECT_EQ(log.events.back(), "SendComplete");
    EXPECT_EQ(log.events[log.events.size() - 2], "SendProgress");
}

// Each piece is handed over from the SendComplete of the one before, as a streaming owner
// does: large ones that block the network and small ones that go out at once, nested inside
// the handler that queued them. None may be lost, repeated or left waiting.
TEST_F(TcpClient, PiecesQueuedFromSendCompleteArriveWholeAndInOrder) {
    auto peer = connectToPeer();
    const std::string stream = pattern(12 << 20);
    // Makes six pieces: 3 MiB, 1 byte, 6 bytes, 4 MiB less 7, 5 bytes and 5 MiB less 5. Two small
    // ones follow each other directly, so one completion can occur inside another.
    const std::size_t cuts[] = {0,       3 << 20,       (3 << 20) + 1, (3 << 20) + 7,
                                7 << 20, (7 << 20) + 5, stream.size()};
    std::vector<std::string> pieces;
    for (std::size_t i = 0; i + 1 < std::size(cuts); ++i) {
        pieces.push_back(stream.substr(cuts[i], cuts[i + 1] - cuts[i]));
    }
    // Piece 0 is sent by the test itself; the handler takes over from piece 1.
    std::size_t next = 1;
    int completes = 0;
    sock.onSendComplete = [&] {
        ++completes;
        if (next < pieces.size()) {
            // The index moves on before SendData is entered. That matters because a small piece
            // can complete within the call and run this handler again, which must then find the
            // piece after it.
            sock.SendData(Variant(std::move(pieces[next++])));
        }
    };
    std::string received;
    // The reader is running before the first send, so the large pieces can drain while the loop
    // works.
    std::thread reader([&] { received = peer.recvExactly(stream.size(), 20000); });
    sock.SendData(Variant(std::move(pieces[0])));
    const bool allSent =
        pumpUntil([&] { return completes == static_cast<int>(pieces.size()); }, 20000);
    reader.join();
    ASSERT_TRUE(allSent);
    EXPECT_TRUE(log.errors.empty());
    ASSERT_EQ(received.size(), stream.size());
    EXPECT_TRUE(received == stream) << "stream corrupted";
    std::int64_t total = 0;
    for (const auto& [sent, left] : log.progress) {
        total += sent;
    }
    EXPECT_EQ(total, static_cast<std::int64_t>(stream.size()));
    pumpFor(50);
    // One completion for each piece and no more, even after further time in the loop.
    EXPECT_EQ(completes, static_cast<int>(pieces.size()));
}

TEST_F(TcpClient, CloseSckResetsConnectionFieldsOnly) {
    CEventSocket never;
    // On an object that never had a socket the call does nothing and raises nothing.
    never.CloseSck();
    EXPECT_EQ(never.state(), sckClosed);

    sock.setTag("mine");
    auto peer = connectToPeer();
    ASSERT_NE(sock.LocalPort(), 0);
    sock.CloseSck();
    EXPECT_EQ(sock.state(), sckClosed);
    EXPECT_EQ(sock.SocketHandle(), -1);
    EXPECT_EQ(sock.LocalPort(), 0);
    EXPECT_EQ(sock.RemoteHostIP(), "");
    // The handle, the local port and the resolved address belong to the connection and are
    // cleared. Host, port and tag were set by the owner and stay, ready for another connect.
    EXPECT_EQ(sock.RemoteHost(), "127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.port());
    EXPECT_EQ(sock.tag(), "mine");
    EXPECT_TRUE(peer.waitClosed());
    // The event tells of a close by the peer; a close by the object itself is not reported.
    EXPECT_EQ(log.count("CloseSck"), 0);
}

TEST_F(TcpClient, ErrorMessageBoxOnlyWhenAHandlerAsksForIt) {
    std::vector<std::pair<std::string, std::string>> shown;
    // The display function is shared by the whole process and refers to locals of this test, which
    // is why it is taken out again at the end.
    modEventSocket::SetErrorDisplay([&](const std::string& text, const std::string& title) {
        shown.emplace_back(text, title);
    });

    sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{support::UnusedPort()}));
    ASSERT_TRUE(pumpUntil([&] { return !log.errors.empty(); }));
    EXPECT_TRUE(shown.empty());

    // This attempt did have a socket, so closing it leads from sckError back to sckClosed and the
    // next Connect is allowed.
    sock.CloseSck();
    // Replaces the log's handler, so the wait below has to rely on the display function setting
    // done.
    sock.onError = [](ErrorEventArgs& e) {
        e.Description = "changed";
        e.CancelDisplay = false;
    };
    bool done = false;
    modEventSocket::SetErrorDisplay([&](const std::string& text, const std::string& title) {
        shown.emplace_back(text, title);
        done = true;
    });
    sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{support::UnusedPort()}));
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    modEventSocket::SetErrorDisplay(nullptr);
    ASSERT_EQ(shown.size(), 1u);
    // The box shows the original text although the handler changed it; the one answer taken from
    // the handler is whether to display at all.
    EXPECT_EQ(shown[0].first, "Connection refused.");
    EXPECT_EQ(shown[0].second, "CEventSocket.PostSocket");
}

TEST_F(TcpClient, HandlersMayCloseTheObject) {
    auto peer = connectToPeer();
    // Closes the object from within its own notification. Whatever runs after the handler returns
    // must cope with a socket that is already gone.
    sock.onDataArrival = [&](std::int32_t) { sock.CloseSck(); };
    peer.sendAll("x");
    ASSERT_TRUE(pumpUntil([&] { return sock.state() == sckClosed; }));
    EXPECT_TRUE(peer.waitClosed());
}

TEST_F(TcpClient, SocketThatCannotBeCreatedLeavesTheErrorState) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer runtime needs descriptors of its own to check calls";
#endif
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    // The next descriptor would be the lowest free number: make that one too many.
    const int lowestFree = ::dup(0);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);
    // Copying the old limits changes the soft limit alone. The hard one stays, so the old value
    // can be set again without special rights.
    rlimit low = old;
    // The limit is one above the highest number allowed. If 7 is the lowest free one, a limit of 7
    // permits 0 to 6, and the next socket fails with EMFILE, which becomes 10024.
    low.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // The limit is restored directly after this call and before the first check, because a failed
    // ASSERT leaves the test at once and later tests would run without descriptors.
    sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
    ::setrlimit(RLIMIT_NOFILE, &old);

    // The loop has not run since the call, so this Error event was raised within Connect itself.
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].Number, 10024);
    EXPECT_EQ(log.errors[0].Description, "Too many open files.");
    EXPECT_EQ(log.errors[0].Source, "CEventSocket.SocketExists");
    EXPECT_EQ(sock.state(), sckError);
    EXPECT_EQ(sock.SocketHandle(), -1);
    // Without a socket CloseSck has nothing to close, so the state stays.
    sock.CloseSck();
    EXPECT_EQ(sock.state(), sckError);
    // The state is still sckError and not sckClosed, so Connect is refused as an invalid
    // operation.
    EXPECT_EQ(raisedBy([&] { sock.Connect(); }).number(), 40020);
}

TEST(LocalMachine, NameAndAddress) {
    CEventSocket s;
    char name[256] = {};
    ::gethostname(name, sizeof name);
    EXPECT_EQ(s.LocalHostName(), name);
    const std::string ip = s.LocalIP();
    // The address depends on the machine, so only its form is checked: inet_addr gives
    // INADDR_NONE_ for text it cannot read as an address.
    EXPECT_NE(ws::inet_addr(ip.c_str()), ws::INADDR_NONE_) << ip;
}

} // namespace
