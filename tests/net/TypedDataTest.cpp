// Typed SendData/GetData/PeekData over a real TCP loopback connection to a scripted peer.
#include "EventLog.h"
#include "RaisedError.h"
#include "SocketError.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <gtest/gtest.h>
#include <limits>

#include <initializer_list>

using namespace net;
using nettest::EventLog;
using nettest::pumpUntil;

using nettest::expectError;

namespace {

// Sends typed values through a real socket and checks the exact bytes a plain peer receives, then
// has the peer send bytes back and checks how they are read into variables. Most tests run in a
// fixture that owns a connected socket, its event log and the peer. Bytes reach the receive buffer
// through arrive(), which must succeed before a read is checked, because arrival needs the event
// pump. Reads consume from the front of that buffer and peeks leave it alone, so the order of
// calls within a test matters.
std::string wire(std::initializer_list<unsigned> bytes) {
    std::string out;
    for (unsigned b : bytes) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

// A CEventSocket connected to a plain loopback peer.
class TypedConnection {
public:
    // The log is attached before Connect so that the Connect event cannot be missed. The pump can
    // finish before accept() is called, since TCP completes the handshake in the listener's
    // backlog. The outcome goes into a flag because GoogleTest's ASSERT macros cannot be used in a
    // constructor.
    TypedConnection() {
        log.attach(sock);
        sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
        connected = pumpUntil([&] { return log.count("Connect") == 1; });
        peer = listener.accept();
    }

    // The peer sends bytes; waits until they are all in the object's buffer.
    bool arrive(const std::string& bytes) {
        // The target is the count already buffered plus the new bytes, read before sending, so
        // calls can build on each other: with 3 bytes waiting and 1 sent, it waits for 4.
        const auto expected = sock.BytesReceived() + static_cast<std::int32_t>(bytes.size());
        peer.sendAll(bytes);
        return pumpUntil([&] { return sock.BytesReceived() == expected; });
    }

    // Members are destroyed in reverse order: the peer and the log go before the socket, and the
    // listener goes last.
    support::TcpListener listener;
    CEventSocket sock;
    EventLog log;
    support::TcpConnection peer;
    bool connected = false;
};

class TypedFixture : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs on a connection
    // that was never made.
    void SetUp() override {
        ASSERT_TRUE(c.connected);
        ASSERT_TRUE(c.peer.valid());
    }
    TypedConnection c;
    // A shorthand for the socket inside c. It must stay declared after c, so that it binds to an
    // object already constructed.
    CEventSocket& sock = c.sock;
};

// One value and the bytes it must have on the wire, used in both directions. The name becomes part
// of the test's name, so it must be unique and hold only letters and digits.
struct KindCase {
    const char* name;
    Variant value;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of a dump of the struct's bytes.
void PrintTo(const KindCase& k, std::ostream* os) {
    *os << k.name;
}

class TypedKinds : public ::testing::TestWithParam<KindCase> {
protected:
    void SetUp() override {
        ASSERT_TRUE(c.connected);
        ASSERT_TRUE(c.peer.valid());
    }
    TypedConnection c;
};

// Runs one value through three steps on the same connection: out to the peer, back into a variable
// that already has the kind, and back into an empty one. Each read must drain the buffer, or its
// leftovers would shift the next step's bytes.
TEST_P(TypedKinds, SendsExactBytesAndReadsThemBack) {
    const KindCase& k = GetParam();
    const auto kindNumber = static_cast<std::int32_t>(k.value.kind());

    c.sock.SendData(k.value);
    EXPECT_EQ(c.peer.recvExactly(k.bytes.size()), k.bytes);

    // Into a variable that already holds the kind: its kind wins over a conflicting varType.
    ASSERT_TRUE(c.arrive(k.bytes));
    Variant typed = *Variant::OfKind(kindNumber);
    // Picks a varType that differs from the case's own kind: 8 for the others, and 3 when the kind
    // is itself 8.
    Variant conflicting(std::int32_t{kindNumber == 8 ? 3 : 8});
    EXPECT_EQ(c.sock.GetData(typed, &conflicting), static_cast<std::int32_t>(k.bytes.size()));
    EXPECT_EQ(typed, k.value);
    // varType is also an output: the read overwrites the conflicting number with the kind it
    // really used.
    EXPECT_EQ(conflicting, Variant(kindNumber));
    EXPECT_EQ(c.sock.BytesReceived(), 0);

    // Into an empty variable, the kind chosen by varType.
    ASSERT_TRUE(c.arrive(k.bytes));
    Variant empty;
    Variant varType(kindNumber);
    c.sock.GetData(empty, &varType);
    EXPECT_EQ(empty, k.value);
    EXPECT_EQ(varType, Variant(kindNumber));
    EXPECT_EQ(c.sock.BytesReceived(), 0);
}

// Multi-byte values travel with the lowest byte first: 0x01020304 goes out as 04 03 02 01, and the
// Currency 12345678, which is 0xBC614E, as 4E 61 BC and five zeros. Text and byte arrays go out as
// they are, with no length or terminator. The Text case passes its length of 4 explicitly, because
// a zero byte inside the literal would otherwise end it after "A".
INSTANTIATE_TEST_SUITE_P(
    TypedAllKinds, TypedKinds,
    ::testing::Values(
        KindCase{"Int16One", Variant(std::int16_t{1}), wire({0x01, 0x00})},
        KindCase{"Int16Negative", Variant(std::int16_t{-2}), wire({0xFE, 0xFF})},
        KindCase{"Int32MinusOne", Variant(std::int32_t{-1}), wire({0xFF, 0xFF, 0xFF, 0xFF})},
        KindCase{"Int32MinusTwo", Variant(std::int32_t{-2}), wire({0xFE, 0xFF, 0xFF, 0xFF})},
        KindCase{"Int32Order", Variant(std::int32_t{0x01020304}), wire({0x04, 0x03, 0x02, 0x01})},
        KindCase{"BooleanTrue", Variant(Boolean(true)), wire({0xFF, 0xFF})},
        KindCase{"BooleanFalse", Variant(Boolean(false)), wire({0x00, 0x00})},
        KindCase{"ByteSeven", Variant(std::uint8_t{7}), wire({0x07})},
        KindCase{"ByteHigh", Variant(std::uint8_t{200}), wire({0xC8})},
        KindCase{"Single", Variant(1.5f), wire({0x00, 0x00, 0xC0, 0x3F})},
        KindCase{"SingleNegative", Variant(-0.1f), wire({0xCD, 0xCC, 0xCC, 0xBD})},
        KindCase{"Double", Variant(-2.5), wire({0, 0, 0, 0, 0, 0, 0x04, 0xC0})},
        KindCase{"DoubleLarge", Variant(1e300),
                 wire({0x9C, 0x75, 0x00, 0x88, 0x3C, 0xE4, 0x37, 0x7E})},
        KindCase{"Currency", Variant(Currency{12345678}), wire({0x4E, 0x61, 0xBC, 0, 0, 0, 0, 0})},
        KindCase{"CurrencyMin", Variant(Currency{INT64_MIN}), wire({0, 0, 0, 0, 0, 0, 0, 0x80})},
        KindCase{"Date", Variant(Date{45000.25}), wire({0, 0, 0, 0, 0x08, 0xF9, 0xE5, 0x40})},
        KindCase{"DateNegative", Variant(Date{-1.5}), wire({0, 0, 0, 0, 0, 0, 0xF8, 0xBF})},
        KindCase{"Text", Variant(std::string("A\0B\xFF", 4)), wire({0x41, 0x00, 0x42, 0xFF})},
        KindCase{"ByteArray", Variant(Bytes{0x00, 0x01, 0xFE}), wire({0x00, 0x01, 0xFE})}),
    [](const ::testing::TestParamInfo<KindCase>& info) { return std::string(info.param.name); });

// Separates two outcomes: a variable with no usable kind raises an error, while a supported kind
// of length zero is accepted and neither sends anything nor fires a progress or completion event.
TEST_F(TypedFixture, SendDataRejectsUnsupportedKindsAndSendsNothingForEmptyValues) {
    expectError([&] { sock.SendData(Variant()); }, 40018, "Unsupported variant type.",
                "CEventSocket.SendData");
    expectError([&] { sock.SendData(Variant(Null{})); }, 40018, "Unsupported variant type.",
                "CEventSocket.SendData");
    sock.SendData(Variant(Bytes{}));
    sock.SendData(Variant(std::string()));
    EXPECT_EQ(sock.state(), sckConnected);
    EXPECT_EQ(c.log.count("SendProgress") + c.log.count("SendComplete"), 0);

    // Nothing from the refused or empty values went out ahead of this.
    sock.SendData(Variant("X"));
    EXPECT_EQ(c.peer.recvExactly(1), "X");
}

// Every attempt works on the same four bytes, so the final count of 4 shows that neither the
// refused reads nor the refused peeks took any. The error names RecvData as its source for GetData
// and PeekData alike.
TEST_F(TypedFixture, ReadingUnsupportedKindsRaisesAndLeavesBytes) {
    ASSERT_TRUE(c.arrive("abcd"));
    for (std::int32_t kind : {1, 9, 12, 8194}) {
        SCOPED_TRACE(kind);
        Variant data;
        Variant varType(kind);
        expectError([&] { sock.GetData(data, &varType); }, 40018, "Unsupported variant type.",
                    "CEventSocket.RecvData");
        expectError([&] { sock.PeekData(data, &varType); }, 40018, "Unsupported variant type.",
                    "CEventSocket.RecvData");
        EXPECT_TRUE(data.isEmpty());
    }
    // A variable holding Null has a kind of its own, and it cannot be read.
    Variant null{Null{}};
    expectError([&] { sock.GetData(null); }, 40018, "Unsupported variant type.",
                "CEventSocket.RecvData");
    EXPECT_EQ(sock.BytesReceived(), 4);
}

// Follows five bytes through a limit of 3: the peek leaves all 5, the first read takes "abc" and
// leaves 2, and the last read gets those 2. A numeric limit is not overwritten with the count,
// even when fewer bytes were delivered.
TEST_F(TypedFixture, MaxLenLimitsTextAndByteArrays) {
    ASSERT_TRUE(c.arrive("abcde"));
    Variant maxLen(std::int32_t{3});

    Variant peeked{std::string()};
    EXPECT_EQ(sock.PeekData(peeked, nullptr, &maxLen), 3);
    EXPECT_EQ(peeked, Variant("abc"));
    EXPECT_EQ(sock.BytesReceived(), 5);

    Variant text{std::string()};
    EXPECT_EQ(sock.GetData(text, nullptr, &maxLen), 3);
    EXPECT_EQ(text, Variant("abc"));
    EXPECT_EQ(sock.BytesReceived(), 2);

    // A limit above what is buffered takes what there is.
    Variant bytes{Bytes{}};
    EXPECT_EQ(sock.GetData(bytes, nullptr, &maxLen), 2);
    EXPECT_EQ(bytes, Variant(Bytes{'d', 'e'}));
    EXPECT_EQ(sock.BytesReceived(), 0);
    EXPECT_EQ(maxLen, Variant(std::int32_t{3}));
}

// A limit of zero still assigns the variable: the old contents are replaced by an empty value of
// the same kind, while the three buffered bytes stay.
TEST_F(TypedFixture, MaxLenZeroGivesEmptyValueAndTakesNothing) {
    ASSERT_TRUE(c.arrive("abc"));
    Variant zero(std::int32_t{0});
    Variant text{std::string("old")};
    EXPECT_EQ(sock.GetData(text, nullptr, &zero), 0);
    EXPECT_EQ(text, Variant(std::string()));
    Variant bytes{Bytes{1}};
    EXPECT_EQ(sock.GetData(bytes, nullptr, &zero), 0);
    EXPECT_EQ(bytes, Variant(Bytes{}));
    EXPECT_EQ(sock.BytesReceived(), 3);
}

// A fixed-size kind is read whole or not at all. With 3 of 4 bytes present both calls return 0
// without an error and the variable keeps 99; the fourth byte then completes 0x04030201.
TEST_F(TypedFixture, FixedSizeKindWaitsForAllItsBytes) {
    ASSERT_TRUE(c.arrive(wire({0x01, 0x02, 0x03})));
    Variant value(std::int32_t{99});
    EXPECT_EQ(sock.GetData(value), 0);
    EXPECT_EQ(sock.PeekData(value), 0);
    EXPECT_EQ(value, Variant(std::int32_t{99}));
    EXPECT_EQ(sock.BytesReceived(), 3);

    ASSERT_TRUE(c.arrive(wire({0x04})));
    EXPECT_EQ(sock.GetData(value), 4);
    EXPECT_EQ(value, Variant(std::int32_t{0x04030201}));
}

// The nine bytes hold two 4-byte integers and one spare byte. Limits of 1 and 0 neither cut the
// value short nor empty it, so each read takes 4 bytes and one remains.
TEST_F(TypedFixture, FixedSizeKindIgnoresMaxLen) {
    ASSERT_TRUE(c.arrive(wire({0x01, 0, 0, 0, 0x02, 0, 0, 0, 0x2A})));
    Variant value(std::int32_t{0});
    Variant one(std::int32_t{1});
    EXPECT_EQ(sock.GetData(value, nullptr, &one), 4);
    EXPECT_EQ(value, Variant(std::int32_t{1}));
    Variant zero(std::int32_t{0});
    EXPECT_EQ(sock.GetData(value, nullptr, &zero), 4);
    EXPECT_EQ(value, Variant(std::int32_t{2}));
    EXPECT_EQ(sock.BytesReceived(), 1);
}

// The bytes 01 00 must stay 1 and not be normalised to the FF FF that a true Boolean is sent as.
TEST_F(TypedFixture, BooleanKeepsItsSixteenBitsUnchanged) {
    ASSERT_TRUE(c.arrive(wire({0x01, 0x00})));
    Variant flag{Boolean()};
    sock.GetData(flag);
    ASSERT_TRUE(flag.is<Boolean>());
    EXPECT_EQ(flag.get<Boolean>().bits, 1);
}

TEST_F(TypedFixture, EmptyVariableWithoutVarTypeGetsByteArray) {
    ASSERT_TRUE(c.arrive("ab"));
    Variant data;
    EXPECT_EQ(sock.GetData(data), 2);
    EXPECT_EQ(data, Variant(Bytes{'a', 'b'}));

    // An empty varType asks for no kind, and learns the one chosen.
    ASSERT_TRUE(c.arrive("cd"));
    Variant again;
    // Passing an empty varType differs from passing none only in that the chosen kind, 8209, is
    // written back to it.
    Variant varType;
    EXPECT_EQ(sock.GetData(again, &varType), 2);
    EXPECT_EQ(again, Variant(Bytes{'c', 'd'}));
    EXPECT_EQ(varType, Variant(std::int32_t{8209}));
}

// Three limits read from a variable that keeps its text kind. "abc" is no number, so all 5 bytes
// arrive and the limit becomes the number 5. The text "2" acts as 2 and takes "wo", which leaves
// "rld" for the NaN case, where the limit becomes 3.
TEST_F(TypedFixture, NonNumericMaxLenDeliversEverythingAndReportsTheCount) {
    ASSERT_TRUE(c.arrive("hello"));
    Variant maxLen("abc");
    Variant text{std::string()};
    EXPECT_EQ(sock.GetData(text, nullptr, &maxLen), 5);
    EXPECT_EQ(text, Variant("hello"));
    EXPECT_EQ(maxLen.numeric(), 5.0);
    EXPECT_FALSE(maxLen.is<std::string>());

    // Numeric text is a number, and the caller's variable keeps it.
    ASSERT_TRUE(c.arrive("world"));
    Variant numericText("2");
    EXPECT_EQ(sock.GetData(text, nullptr, &numericText), 2);
    EXPECT_EQ(text, Variant("wo"));
    EXPECT_EQ(numericText, Variant("2"));

    // Not a number either: NaN delivers everything instead of an undefined length.
    Variant notANumber(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(sock.GetData(text, nullptr, &notANumber), 3);
    EXPECT_EQ(text, Variant("rld"));
    EXPECT_EQ(notANumber, Variant(std::int32_t{3}));
}

// The limit is checked before anything is assigned or taken, so the text keeps "keep". Unlike an
// unsupported kind, this error names the method that was called.
TEST_F(TypedFixture, NegativeMaxLenIsRefusedWithoutTakingBytes) {
    ASSERT_TRUE(c.arrive("abc"));
    const std::string longText =
        "The argument passed to a function was not in the correct format or in the specified "
        "range.";
    Variant text{std::string("keep")};
    Variant minusOne(std::int32_t{-1});
    expectError([&] { sock.GetData(text, nullptr, &minusOne); }, 40014, longText,
                "CEventSocket.GetData");
    expectError([&] { sock.PeekData(text, nullptr, &minusOne); }, 40014, longText,
                "CEventSocket.PeekData");
    EXPECT_EQ(text, Variant("keep"));
    EXPECT_EQ(sock.BytesReceived(), 3);
}

TEST_F(TypedFixture, NothingBufferedGivesEmptyTextOrArray) {
    Variant text{std::string("old")};
    EXPECT_EQ(sock.GetData(text), 0);
    EXPECT_EQ(text, Variant(std::string()));
    Variant bytes{Bytes{9}};
    EXPECT_EQ(sock.PeekData(bytes), 0);
    EXPECT_EQ(bytes, Variant(Bytes{}));
    // A limit on TCP with nothing buffered is no error.
    Variant maxLen(std::int32_t{3});
    // The earlier read already emptied the variable, so it is filled again to show that the
    // limited read clears it too.
    text = Variant("old");
    EXPECT_EQ(sock.GetData(text, nullptr, &maxLen), 0);
    EXPECT_EQ(text, Variant(std::string()));
}

// Covers all 256 byte values, so zero bytes and those above 127 must pass without truncation or
// conversion, both out and in.
TEST_F(TypedFixture, EveryByteValueSurvivesTextAndArrayRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    sock.SendData(Variant(all));
    EXPECT_EQ(c.peer.recvExactly(256), all);
    sock.SendData(Variant(Bytes(all.begin(), all.end())));
    EXPECT_EQ(c.peer.recvExactly(256), all);

    ASSERT_TRUE(c.arrive(all));
    // This read goes into a plain std::string, the next into an empty Variant, which receives a
    // byte array by default.
    std::string text;
    sock.GetData(text);
    EXPECT_EQ(text, all);
    ASSERT_TRUE(c.arrive(all));
    Variant bytes;
    sock.GetData(bytes);
    EXPECT_EQ(bytes, Variant(Bytes(all.begin(), all.end())));
}

// Uses no fixture, since the object must never have connected. An empty buffer on a connected
// socket gives an empty value, but here the state alone causes the refusal, and the refused calls
// leave it closed.
TEST(TypedState, ReadsOnUnconnectedTcpObjectAreRefused) {
    const std::string text =
        "Wrong protocol or connection state for the requested transaction or request";
    CEventSocket sock;
    Variant data{std::string()};
    expectError([&] { sock.GetData(data); }, 40006, text, "CEventSocket.GetData");
    expectError([&] { sock.PeekData(data); }, 40006, text, "CEventSocket.PeekData");
    expectError([&] { sock.SendData(Variant(std::int32_t{1})); }, 40006, text,
                "CEventSocket.SendData");
    EXPECT_EQ(sock.state(), sckClosed);
}

TEST_F(TypedFixture, PeekIsRefusedAfterPeerClosesWhileDataWaits) {
    ASSERT_TRUE(c.arrive("left"));
    c.peer.close();
    // The close arrives as an event, so the state must be pumped to sckClosing first; a peek made
    // earlier would still find the socket connected.
    ASSERT_TRUE(pumpUntil([&] { return sock.state() == sckClosing; }));
    Variant data{std::string()};
    expectError([&] { sock.PeekData(data); }, 40006,
                "Wrong protocol or connection state for the requested transaction or request",
                "CEventSocket.PeekData");
    EXPECT_EQ(sock.BytesReceived(), 4);
}

} // namespace
