// Datagram mode: UDP socket objects talking to each other over loopback.
#include "EventLog.h"
#include "RaisedError.h"
#include "SocketError.h"

#include <gtest/gtest.h>

#include <functional>

using namespace net;
using nettest::EventLog;
using nettest::pumpFor;
using nettest::pumpUntil;

using nettest::expectError;

namespace {

// Expected with error 40006 when GetData or PeekData is called on an object that is not open,
// whether it was never opened or has been closed again.
const char* const kWrongStateText =
    "Wrong protocol or connection state for the requested transaction or request";

// The source is RecvData although the tests call GetData: the error names the inner step that
// raised it, unlike the wrong-state errors, whose source is the called method.
void expectMessageTooLong(const SocketError& e) {
    EXPECT_EQ(e.number(), 10040);
    EXPECT_EQ(e.description(), "Message too long.");
    EXPECT_EQ(e.source(), "CEventSocket.RecvData");
}

// One UDP object; its DataArrival handler runs `reader`, recording what it read. Errors are
// caught inside the handler because the notification entry point discards them.
struct UdpEnd {
    // attach assigns onDataArrival itself, so it must run before the handler below is installed;
    // in the other order the log's handler would replace this one and `reader` would never run.
    // The handlers capture `this`, so a UdpEnd must stay where it was built.
    UdpEnd() {
        sock.SetProtocol(sckUDPProtocol);
        log.attach(sock);
        sock.onDataArrival = [this](std::int32_t n) {
            log.events.push_back("DataArrival");
            log.arrivals.push_back(n);
            // Sampled before `reader` runs, so it shows what was waiting when the event was
            // raised, even if the reader then takes the datagram.
            pendingInHandler.push_back(sock.BytesReceived());
            if (!reader) {
                return;
            }
            try {
                reader(n);
            } catch (const SocketError& e) {
                caught.push_back(e);
            }
        };
    }

    // Port 0 lets the system pick a free port, which LocalPort then reports.
    void bind() { sock.Bind(Variant(std::int32_t{0})); }
    // Copies the other end's port at the time of the call, so `other` must be bound first; SetUp
    // therefore binds both ends before aiming either.
    void aimAt(const UdpEnd& other) {
        sock.SetRemoteHost("127.0.0.1");
        sock.SetRemotePort(other.sock.LocalPort());
    }
    // Reads the datagram as text inside the handler; maxLen as given.
    void readText(std::optional<std::int32_t> maxLen = std::nullopt) {
        // maxLen is captured by value because the handler runs during later pumping, after
        // readText has returned.
        reader = [this, maxLen](std::int32_t) {
            Variant text{std::string()};
            Variant limit(maxLen.value_or(0));
            try {
                // No limit is passed as a null pointer, not as 0: an explicit 0 is a real limit
                // that drops the datagram, as MaxLenZeroDropsTheDatagramAndRaisesMessageTooLong
                // shows.
                sock.GetData(text, nullptr, maxLen ? &limit : nullptr);
            } catch (...) {
                // A short read both delivers bytes and throws, so the text is recorded before
                // rethrowing. The constructor's handler then adds the error to `caught`; one
                // failed read thus adds to both `got` and `caught`.
                record(text);
                throw;
            }
            record(text);
        };
    }
    // Must be called right after a read, while the remote fields still describe the sender of that
    // datagram.
    void record(const Variant& data) {
        got.push_back(data);
        senders.push_back(sock.RemoteHostIP() + ":" + std::to_string(sock.RemotePort()));
        remoteHostAfterRead = sock.RemoteHost();
    }

    CEventSocket sock;
    EventLog log;
    std::function<void(std::int32_t)> reader;
    std::vector<Variant> got;
    std::vector<std::string> senders;
    std::vector<std::int32_t> pendingInHandler;
    std::vector<SocketError> caught;
    // Starts as a value no read produces, so that an empty string here proves a read took place
    // and emptied RemoteHost.
    std::string remoteHostAfterRead = "unset";
};

std::string addressOf(const UdpEnd& end) {
    return "127.0.0.1:" + std::to_string(end.sock.LocalPort());
}

class Datagram : public ::testing::Test {
protected:
    void SetUp() override {
        a.bind();
        b.bind();
        ASSERT_EQ(a.sock.state(), sckOpen);
        ASSERT_EQ(b.sock.state(), sckOpen);
        ASSERT_NE(a.sock.LocalPort(), 0);
        ASSERT_NE(b.sock.LocalPort(), 0);
        a.aimAt(b);
        b.aimAt(a);
    }
    // Holds for every test of the fixture: sending datagrams raises neither progress nor
    // completion, and neither end sees an error. Extra objects that a test creates are not covered
    // and are checked there.
    void TearDown() override {
        for (UdpEnd* end : {&a, &b}) {
            EXPECT_EQ(end->log.count("SendProgress"), 0);
            EXPECT_EQ(end->log.count("SendComplete"), 0);
            EXPECT_EQ(end->log.count("Error"), 0);
        }
    }
    UdpEnd a;
    UdpEnd b;
};

TEST_F(Datagram, RoundTripsCarryValuesAndShowTheSender) {
    b.readText();
    a.sock.SendData(Variant("ping"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 1; }));
    EXPECT_EQ(b.log.arrivals, std::vector<std::int32_t>{4});
    EXPECT_EQ(b.pendingInHandler, std::vector<std::int32_t>{4});
    EXPECT_EQ(b.got[0], Variant("ping"));
    EXPECT_EQ(b.senders[0], addressOf(a));
    EXPECT_EQ(b.remoteHostAfterRead, "");
    EXPECT_EQ(b.sock.BytesReceived(), 0);

    // Back to the sender's port; a large array stays one datagram.
    Bytes big(9000);
    for (std::size_t i = 0; i < big.size(); ++i) {
        // The cast keeps the low 8 bits, so i = 37 gives 259 and is stored as 3. The values vary
        // over each run of 256 bytes, which makes lost or shifted bytes show up.
        big[i] = static_cast<std::uint8_t>(i * 7);
    }
    a.reader = [&](std::int32_t) {
        // An empty variant receives a byte array, which is why the result is compared with
        // Variant(big).
        Variant data;
        a.sock.GetData(data);
        a.record(data);
    };
    // Only the host is set again: reading emptied RemoteHost, while RemotePort still holds the
    // port of the sender, a.
    b.sock.SetRemoteHost("127.0.0.1");
    b.sock.SendData(Variant(big));
    ASSERT_TRUE(pumpUntil([&] { return a.got.size() == 1; }));
    EXPECT_EQ(a.log.arrivals, std::vector<std::int32_t>{9000});
    EXPECT_EQ(a.got[0], Variant(big));
    EXPECT_EQ(a.senders[0], addressOf(b));

    // A fixed-size kind read from a datagram; reading emptied a's RemoteHost.
    b.reader = [&](std::int32_t) {
        // The int32 already in the variant selects the kind to read; its 0 differs from the -2
        // that was sent, so an untouched variant would fail the check.
        Variant value(std::int32_t{0});
        b.sock.GetData(value);
        b.record(value);
    };
    EXPECT_EQ(a.remoteHostAfterRead, "");
    a.sock.SetRemoteHost("127.0.0.1");
    a.sock.SendData(Variant(std::int32_t{-2}));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 2; }));
    EXPECT_EQ(b.got[1], Variant(std::int32_t{-2}));
}

TEST_F(Datagram, UnreadDatagramIsDroppedAndTheNextStillArrives) {
    // Both are queued before the first notification is handled.
    a.sock.SendData(Variant("first"));
    a.sock.SendData(Variant("second!"));
    // b has no reader here, so both datagrams stay unread by their handlers. The sizes 5 and 7
    // show that they were not joined, and the extra pumping gives a surplus event time to appear.
    ASSERT_TRUE(pumpUntil([&] { return b.log.arrivals.size() == 2; }));
    pumpFor(100);
    EXPECT_EQ(b.log.arrivals, (std::vector<std::int32_t>{5, 7}));
    EXPECT_EQ(b.sock.BytesReceived(), 0);
}

TEST_F(Datagram, ReadingADatagramDoesNotCostTheNextOne) {
    b.readText();
    a.sock.SendData(Variant("first"));
    a.sock.SendData(Variant("second!"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 2; }));
    pumpFor(100);
    EXPECT_EQ(b.got, (std::vector<Variant>{Variant("first"), Variant("second!")}));
    EXPECT_EQ(b.log.arrivals, (std::vector<std::int32_t>{5, 7}));
}

TEST_F(Datagram, PeekLeavesTheDatagramForGetData) {
    b.reader = [&](std::int32_t) {
        Variant peeked{std::string()};
        b.sock.PeekData(peeked);
        b.record(peeked);
        // A second sample after the peek. Each datagram thus adds two entries, one from the
        // constructor's handler and one from here, and all four being 4 shows that peeking removed
        // nothing.
        b.pendingInHandler.push_back(b.sock.BytesReceived());
        Variant taken{std::string()};
        b.sock.GetData(taken);
        b.record(taken);
    };
    a.sock.SendData(Variant("look"));
    a.sock.SendData(Variant("next"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 4; }));
    EXPECT_EQ(b.got, (std::vector<Variant>{Variant("look"), Variant("look"), Variant("next"),
                                           Variant("next")}));
    EXPECT_EQ(b.pendingInHandler, (std::vector<std::int32_t>{4, 4, 4, 4}));
}

TEST_F(Datagram, ShortReadDeliversFirstBytesThenRaisesMessageTooLong) {
    // With a limit of 3, "abcdef" yields "abc" and an error, while "xyz" fits exactly and raises
    // nothing, so two reads leave one entry in `caught`.
    b.readText(3);
    a.sock.SendData(Variant("abcdef"));
    a.sock.SendData(Variant("xyz"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 2; }));
    ASSERT_EQ(b.caught.size(), 1u);
    expectMessageTooLong(b.caught[0]);
    // The rest of the long datagram is gone; the next one is whole.
    EXPECT_EQ(b.got, (std::vector<Variant>{Variant("abc"), Variant("xyz")}));
    EXPECT_EQ(b.senders[0], addressOf(a));
    EXPECT_EQ(b.log.arrivals, (std::vector<std::int32_t>{6, 3}));
}

TEST_F(Datagram, MaxLenZeroDropsTheDatagramAndRaisesMessageTooLong) {
    int calls = 0;
    b.reader = [&](std::int32_t) {
        // The old text shows that a limit of 0 still replaces the caller's value: the first read
        // must leave an empty string, not "old". The second read gets a limit of 100 and takes
        // "keep!" whole.
        Variant text{std::string("old")};
        Variant limit(std::int32_t{++calls == 1 ? 0 : 100});
        try {
            b.sock.GetData(text, nullptr, &limit);
        } catch (...) {
            b.record(text);
            throw;
        }
        b.record(text);
    };
    a.sock.SendData(Variant("drop"));
    a.sock.SendData(Variant("keep!"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 2; }));
    ASSERT_EQ(b.caught.size(), 1u);
    expectMessageTooLong(b.caught[0]);
    EXPECT_EQ(b.got, (std::vector<Variant>{Variant(std::string()), Variant("keep!")}));
    EXPECT_EQ(b.log.arrivals, (std::vector<std::int32_t>{4, 5}));
}

TEST_F(Datagram, UnusableDestinationIsRefusedAndItsBytesDiscarded) {
    struct Case {
        const char* host;
        std::int32_t number;
        const char* description;
    };
    for (const Case& k : {Case{"", 10047, "Address family not supported by protocol family."},
                          Case{"no.such.host.invalid", 40014, "Invalid argument"}}) {
        SCOPED_TRACE(k.host);
        UdpEnd c;
        c.sock.SetRemotePort(b.sock.LocalPort());
        c.sock.SetRemoteHost(k.host);
        // The refusal is thrown from SendData itself, with no Error event. The test never binds c,
        // yet it ends open, so the failed call has already opened it.
        expectError([&] { c.sock.SendData(Variant("lost")); }, k.number, k.description,
                    "CEventSocket.SendBufferedDataUDP");
        EXPECT_EQ(c.sock.state(), sckOpen);

        // Only the new bytes go out once the destination is usable.
        b.got.clear();
        b.log.arrivals.clear();
        b.readText();
        c.sock.SetRemoteHost("127.0.0.1");
        c.sock.SendData(Variant("ok"));
        ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 1; }));
        EXPECT_EQ(b.got[0], Variant("ok"));
        EXPECT_EQ(b.log.arrivals, std::vector<std::int32_t>{2});
        EXPECT_EQ(c.log.count("Error"), 0);
    }
}

TEST_F(Datagram, FailedSendRaisesErrorEventAndLeavesErrorState) {
    UdpEnd c;
    c.sock.SetRemoteHost("127.0.0.1");
    c.sock.SetRemotePort(0); // Linux refuses datagrams to port 0.
    // Unlike a destination that cannot be used, a send refused by the system does not throw:
    // SendData returns, having already raised the Error event and changed the state, so no pumping
    // is needed before the checks.
    c.sock.SendData(Variant("x"));
    EXPECT_EQ(c.sock.state(), sckError);
    ASSERT_EQ(c.log.errors.size(), 1u);
    EXPECT_EQ(c.log.errors[0].Number, 10022);
    EXPECT_EQ(c.log.errors[0].Description, "Invalid argument.");
    EXPECT_EQ(c.log.errors[0].Source, "CEventSocket.SendBufferedDataUDP");
    EXPECT_EQ(c.log.count("SendProgress") + c.log.count("SendComplete"), 0);
    c.sock.CloseSck();
    EXPECT_EQ(c.sock.state(), sckClosed);
}

TEST_F(Datagram, ConnectOpensWithoutTyingTheObjectToOnePeer) {
    UdpEnd c;
    // The object is open as soon as the call returns: there is no handshake to pump for, and no
    // Connect event is expected at the end.
    c.sock.Connect(Variant("127.0.0.1"), Variant(b.sock.LocalPort()));
    EXPECT_EQ(c.sock.state(), sckOpen);
    EXPECT_NE(c.sock.LocalPort(), 0);
    EXPECT_EQ(c.sock.RemoteHost(), "127.0.0.1");

    b.readText();
    c.sock.SendData(Variant("hi"));
    ASSERT_TRUE(pumpUntil([&] { return b.got.size() == 1; }));
    EXPECT_EQ(b.senders[0], addressOf(c));

    // A third party reaches it too: no connection filters what it receives.
    c.readText();
    // Only the port changes: a has read nothing yet, so the RemoteHost set in SetUp is still in
    // place.
    a.sock.SetRemotePort(c.sock.LocalPort());
    a.sock.SendData(Variant("stranger"));
    ASSERT_TRUE(pumpUntil([&] { return c.got.size() == 1; }));
    EXPECT_EQ(c.got[0], Variant("stranger"));
    EXPECT_EQ(c.senders[0], addressOf(a));
    EXPECT_EQ(c.log.count("Connect"), 0);
    EXPECT_EQ(c.sock.state(), sckOpen);
}

TEST_F(Datagram, ReadsNeedAnOpenObject) {
    UdpEnd fresh;
    Variant data{std::string("keep")};
    expectError([&] { fresh.sock.GetData(data); }, 40006, kWrongStateText, "CEventSocket.GetData");
    expectError([&] { fresh.sock.PeekData(data); }, 40006, kWrongStateText,
                "CEventSocket.PeekData");

    // Open with nothing waiting: the call returns at once, even with maxLen 0.
    Variant zero(std::int32_t{0});
    // The same limit of 0 raises "Message too long." when a datagram is waiting. With none, the
    // call returns 0 and leaves the variant as it was.
    EXPECT_EQ(b.sock.GetData(data, nullptr, &zero), 0);
    EXPECT_EQ(data, Variant("keep"));

    // The text form likewise keeps the caller's text.
    std::string text = "keep";
    EXPECT_EQ(b.sock.GetData(text), 0);
    EXPECT_EQ(text, "keep");

    b.sock.CloseSck();
    EXPECT_EQ(b.sock.state(), sckClosed);
    // A closed object refuses reads just like one that was never opened, in both the variant and
    // the text form, and the caller's text survives the error.
    expectError([&] { b.sock.GetData(data); }, 40006, kWrongStateText, "CEventSocket.GetData");
    expectError([&] { b.sock.GetData(text); }, 40006, kWrongStateText, "CEventSocket.GetData");
    EXPECT_EQ(text, "keep");
}

} // namespace
