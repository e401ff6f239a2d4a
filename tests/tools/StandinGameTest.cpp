// The stand-in game against a scripted lobby on loopback: what it sends, and which lobby
// faults make it fail.
#include "StandinGame.h"
#include "TcpConnection.h"
#include "TcpListener.h"
#include "TestPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace {

using support::TcpConnection;
using support::TcpListener;

// The length is spelled out because the text holds a NUL: 13 characters plus that byte make 14.
// Built from the literal alone, the string would stop before the NUL and the notice would go out
// one byte short.
const std::string kNotice("u can connect\0", 14);
constexpr std::size_t kSize = 22;

// Positions count from 1, as in the game's error messages, so position 11 is p[10]. The unsigned
// cast keeps bytes from 0x80 up positive in comparisons. Nothing checks the range: callers make
// sure that the packet is long enough.
std::uint8_t at(const std::string& p, int pos) {
    return static_cast<std::uint8_t>(p[static_cast<std::size_t>(pos - 1)]);
}

// Positions 1..4 in base 250, each digit plus 1.
std::uint32_t frameOf(const std::string& p) {
    // The first position is the most significant digit. Bytes 01 01 01 14 (hex) give 19, and 01 01
    // 02 01 give 250. With 1 added, a digit lies between 1 and 250, so a frame number never puts
    // 0x00 or 0xFF on the wire.
    std::uint32_t f = 0;
    for (int pos = 1; pos <= 4; ++pos) {
        f = f * 250 + (at(p, pos) - 1u);
    }
    return f;
}

// A byte a server would send for another player's slot.
char otherSlotByte(int slot, int index) {
    // The high half of the byte is the slot and the low half runs through 1..15, never 0. Slot 2
    // gets 0x21 at index 0 and, as 3 * 7 % 15 is 6, 0x27 at index 3.
    return static_cast<char>(0x10 * slot + (index * 7) % 15 + 1);
}

// What a working lobby hands back: the game's own packet with the other slots written in
// (0x00 for a slot nobody plays).
std::string rebuilt(const std::string& packet, int ownSlot, int index,
                    const std::set<int>& players = {1, 2, 3, 4}) {
    // Slot s lives at position 4 + s, which is index 3 + s: slot 1 at p[4], slot 4 at p[7]. The
    // own slot and all bytes outside these four go back as the game sent them, even when players
    // does not name the own slot.
    std::string p = packet;
    for (int s = 1; s <= 4; ++s) {
        if (s != ownSlot) {
            p[static_cast<std::size_t>(3 + s)] = players.count(s) ? otherSlotByte(s, index) : '\0';
        }
    }
    return p;
}

// The lobby's reaction to the stand-in's packet `index` (from 0); false closes the connection.
using Answer = std::function<bool(int index, const std::string& packet, TcpConnection&)>;

// Slot and players are captured by value, because the returned function outlives this call's
// arguments.
Answer answerAll(int slot, const std::set<int>& players = {1, 2, 3, 4}) {
    return [slot, players](int i, const std::string& p, TcpConnection& c) {
        c.sendAll(rebuilt(p, slot, i, players));
        return true;
    };
}

// One answer altered: `edit` changes the rebuilt packet for index `when`.
Answer faultAt(int slot, int when, std::function<void(std::string&)> edit) {
    // The index counts from 0 while the game's messages count packets from 1, so a fault at 4 is
    // reported as packet 5. The edit may also change the length of the packet, since whatever it
    // leaves is sent.
    return [=](int i, const std::string& p, TcpConnection& c) {
        std::string a = rebuilt(p, slot, i);
        if (i == when) {
            edit(a);
        }
        c.sendAll(a);
        return true;
    };
}

// The exit code starts at -1, which no test expects, so a run that never stored its result cannot
// pass for one that did.
struct Outcome {
    int rc = -1;
    std::string out, err;
    std::string early;                          // what the game sent before the start notice
    std::vector<std::string> packets;           // what it sent after
    std::chrono::steady_clock::duration span{}; // from the notice to the last packet
};

// Kept an aggregate, so that a test can brace-initialise it with an answer alone, or with an
// answer and a different notice.
struct ScriptedLobby {
    Answer answer;
    std::string notice = kNotice;
    int listenAfterMs = 0; // let the game find nobody listening first
    int quietCheckMs = 0;  // how long to watch for unexpected bytes before the notice

    // Runs one whole game: the game on its own thread, the lobby's side on the caller's. The
    // options are taken by value because the port is filled in here. A game that fails is not an
    // error at this level; its exit code and output are returned for the test to judge.
    Outcome play(standin::Options o) const {
        std::optional<TcpListener> listener;
        // A listener opened before the game starts catches its first connection attempt. In the
        // delayed case only a free port is picked now, and the listener is opened on it later.
        if (listenAfterMs == 0) {
            listener.emplace();
            o.port = listener->port();
        } else {
            o.port = support::UnusedPort();
        }
        Outcome run;
        std::ostringstream out, err;
        // The thread uses o, run and both streams by reference, so the port must be set before
        // this line, and the results may be read only after the join.
        std::thread game([&] { run.rc = standin::runStandinGame(o, out, err); });
        if (!listener) {
            std::this_thread::sleep_for(std::chrono::milliseconds(listenAfterMs));
            listener.emplace("127.0.0.1", o.port);
        }
        TcpConnection conn = listener->accept(5000);
        // When the game never connects, the script is skipped and the game is left to end by its
        // own timeout.
        if (conn.valid()) {
            // An exception leaving this function would destroy a thread that is still joinable,
            // which terminates the whole test program. It is therefore caught here, so that the
            // join below is reached.
            try {
                std::size_t expected = static_cast<std::size_t>(o.before) * kSize;
                // The quiet check asks for one byte more than is due, so it waits out its time and
                // a stray byte shows up as a longer early string. With 3 packets asked for, that
                // is 67 bytes where 66 should come.
                run.early = quietCheckMs > 0 ? conn.recvExactly(expected + 1, quietCheckMs)
                                             : conn.recvExactly(expected, 5000);
                conn.sendAll(notice);
                auto noticeAt = std::chrono::steady_clock::now();
                for (int i = 0; i < o.frames; ++i) {
                    std::string p = conn.recvExactly(kSize, 5000);
                    if (p.size() < kSize) {
                        break; // the game gave up
                    }
                    // Recorded before the answer is given, so a packet that makes the lobby close
                    // the connection is still counted.
                    run.packets.push_back(p);
                    run.span = std::chrono::steady_clock::now() - noticeAt;
                    if (!answer(i, p, conn)) {
                        conn.close();
                        break;
                    }
                }
            } catch (const std::exception&) {
                // The game may already have closed: its verdict is what the test checks.
            }
        }
        game.join(); // the connection stays open until the game has finished
        run.out = out.str();
        run.err = err.str();
        return run;
    }
};

// Short frames keep a run brief, while the timeouts are long enough for a loaded machine. The
// slack stays at its default, which the Slack cases below pin down.
standin::Options quick(int slot = 1) {
    standin::Options o;
    o.slot = slot;
    o.frames = 20;
    o.intervalMs = 2;
    o.connectTimeoutMs = 5000;
    o.noticeTimeoutMs = 5000;
    o.idleTimeoutMs = 3000;
    return o;
}

// The whole line with its newline, because tests compare it for equality: any further output from
// the game fails them.
std::string summary(int slot, int sent, int received) {
    return "standin-game: slot " + std::to_string(slot) + ", sent " + std::to_string(sent) +
           ", received " + std::to_string(received) + ", mismatches 0\n";
}

// Every packet the game sends survives the relay's escape and carries its slot's byte.
void expectWellFormed(const std::string& bytes, int slot, std::uint32_t firstFrame) {
    // A failed ASSERT leaves only this helper, not the calling test. Empty input passes, so
    // callers check the number of packets themselves.
    ASSERT_EQ(bytes.size() % kSize, 0u);
    for (std::size_t off = 0; off < bytes.size(); off += kSize) {
        std::string p = bytes.substr(off, kSize);
        SCOPED_TRACE("packet at offset " + std::to_string(off));
        for (int pos = 1; pos <= 22; ++pos) {
            EXPECT_NE(at(p, pos), 0x00) << "position " << pos;
            EXPECT_NE(at(p, pos), 0xFF) << "position " << pos;
        }
        // For slot 2 the own byte must lie in 0x21..0x2F: the high half names the slot and the low
        // half is never 0.
        int own = at(p, 4 + slot);
        EXPECT_GE(own, 0x10 * slot + 1);
        EXPECT_LE(own, 0x10 * slot + 15);
        EXPECT_EQ(at(p, 11), at(p, 13));
        // Packets are numbered without gaps, so the offset alone tells which frame is due: offset
        // 44 is the third packet, firstFrame + 2.
        EXPECT_EQ(frameOf(p), firstFrame + off / kSize);
    }
}

std::string joined(const std::vector<std::string>& packets) {
    std::string all;
    for (const auto& p : packets) {
        all += p;
    }
    return all;
}

class WorkingLobby : public testing::TestWithParam<int> {};

TEST_P(WorkingLobby, GameSendsNumberedPacketsAndExitsZero) {
    const int slot = GetParam();
    Outcome run = ScriptedLobby{answerAll(slot)}.play(quick(slot));
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.out, summary(slot, 20, 20));
    EXPECT_EQ(run.err, "");
    ASSERT_EQ(run.packets.size(), 20u);
    expectWellFormed(joined(run.packets), slot, 0);
    // Twenty packets have 19 gaps of 2 ms between them, so the last cannot come sooner than 38 ms
    // after the first.
    EXPECT_GE(run.span, std::chrono::milliseconds(19 * 2)) << "one frame per interval";
    // Position 14 is the game's own: the lobby must be able to restore it.
    for (const auto& p : run.packets) {
        EXPECT_EQ(at(p, 14), at(run.packets[0], 14));
    }
}

INSTANTIATE_TEST_SUITE_P(EverySlot, WorkingLobby, testing::Values(1, 2, 3, 4));

// The server compares these between players: every slot must compute them alike, and the
// slot bytes must tell the players apart.
TEST(StandinGame, SharedBytesAgreeAcrossSlots) {
    // The two games run one after the other, each with its own lobby. Both number their frames
    // from 0, so packets with the same index can be compared.
    Outcome one = ScriptedLobby{answerAll(1)}.play(quick(1));
    Outcome four = ScriptedLobby{answerAll(4)}.play(quick(4));
    ASSERT_EQ(one.packets.size(), 20u);
    ASSERT_EQ(four.packets.size(), 20u);
    std::set<std::uint8_t> shared;
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(at(one.packets[i], 11), at(four.packets[i], 11)) << "frame " << i;
        EXPECT_EQ(at(one.packets[i], 13), at(four.packets[i], 13)) << "frame " << i;
        EXPECT_NE(at(one.packets[i], 14), at(four.packets[i], 14));
        shared.insert(at(one.packets[i], 11));
    }
    // A constant byte would pass the equality checks above while saying nothing about the frame,
    // so at least two different values are required.
    EXPECT_GT(shared.size(), 1u) << "position 11 must follow the frame";
}

// A TCP read may split or merge the lobby's packets: the game reads 22-byte units.
TEST(StandinGame, ReassemblesSplitAndMergedPackets) {
    constexpr int slot = 2;
    // The unsent bytes must survive from one call to the next. They sit behind a shared pointer
    // because the lambda is not mutable and gets copied into the lobby; all copies then use the
    // same buffer.
    auto pending = std::make_shared<std::string>();
    Answer uneven = [pending](int i, const std::string& p, TcpConnection& c) {
        *pending += rebuilt(p, slot, i);
        // Hold back a few bytes each time, so that every write ends inside a packet.
        std::size_t hold = i == 19 ? 0 : 7 + static_cast<std::size_t>(i % 3) * 11;
        // The bytes held back go 7, 18, 29 and round again. The first writes are therefore 15, 11,
        // 11 and 44 bytes: some carry less than a packet, the fourth spans several. The last call
        // holds nothing back, so all 20 packets arrive. The test also keeps the unsigned
        // subtraction from wrapping.
        if (pending->size() > hold) {
            c.sendAll(pending->substr(0, pending->size() - hold));
            pending->erase(0, pending->size() - hold);
        }
        return true;
    };
    Outcome run = ScriptedLobby{uneven}.play(quick(slot));
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.out, summary(slot, 20, 20));
}

struct Fault {
    const char* name;
    ScriptedLobby lobby;
    const char* message; // part of what the game must report
};

// Each case breaks one thing and names the text the game must print. The edits index from 0 and
// the messages from 1: a[5] is byte 6, the place of slot 2, and an edit at index 2 is reported in
// packet 3.
std::vector<Fault> faults() {
    // A const int with a constant value can be read inside the lambdas below without being
    // captured.
    const int s = 1;
    // Cuts a packet to 14 of its 22 bytes. In mid-game the next packet's bytes fill the gap and
    // everything after is shifted, so that case asks only for a packet error and not for a certain
    // byte.
    auto drop = [](std::string& a) { a.resize(14); };
    return {
        {"NoticeFirstByteWrong",
         {answerAll(s), std::string("U can connect\0", 14)},
         "start notice, byte 1: got 0x55, expected 0x75"},
        {"NoticeWithoutNul",
         {answerAll(s), "u can connect!"},
         "start notice, byte 14: got 0x21, expected 0x00"},
        {"PacketBeforeNotice",
         {answerAll(s), std::string(22, '\x11') + kNotice},
         "start notice, byte 1"},
        {"FourteenBytePacketMidGame", {faultAt(s, 4, drop)}, "standin-game: packet "},
        {"FourteenByteLastPacketThenClose",
         {[drop](int i, const std::string& p, TcpConnection& c) {
             std::string a = rebuilt(p, s, i);
             if (i == 19) {
                 drop(a);
             }
             c.sendAll(a);
             // Index 19 is the last of the 20 packets. Returning false closes the connection right
             // after the short packet, so nothing can complete it.
             return i < 19;
         }},
         "closed in the middle of packet 20 (14 of 22 bytes)"},
        {"ByteFourteenFromAnotherGame",
         {faultAt(s, 5, [](std::string& a) { a[13] = '\xA2'; })},
         "packet 6, byte 14: got 0xa2"},
        {"OtherSlotHoldsThirdSlotsByte",
         {faultAt(s, 2, [](std::string& a) { a[5] = '\x31'; })},
         "packet 3, byte 6: got 0x31"},
        {"OtherSlotsNotWritten",
         {[](int, const std::string& p, TcpConnection& c) {
             // The packet comes back untouched, so slot 2's place still holds the 0x06 that the
             // game itself put there.
             c.sendAll(p);
             return true;
         }},
         "packet 1, byte 6: got 0x06"},
        {"OwnSlotByteLost",
         {faultAt(s, 7, [](std::string& a) { a[4] = '\0'; })},
         "packet 8, byte 5: got 0x00"},
        {"OwnSlotHoldsSecondSlotsByte",
         {faultAt(s, 0, [](std::string& a) { a[4] = '\x21'; })},
         "packet 1, byte 5: got 0x21"},
        {"LobbyClosesEarly",
         {[](int i, const std::string& p, TcpConnection& c) {
             c.sendAll(rebuilt(p, s, i));
             // The fifth packet is still answered and then the connection is closed, with 15
             // frames to go.
             return i < 4;
         }},
         "connection closed early"},
    };
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it must stay
// in the namespace of the type. Without it the raw bytes of the struct would be printed.
void PrintTo(const Fault& f, std::ostream* os) {
    *os << f.name;
}

class LobbyFault : public testing::TestWithParam<Fault> {};

TEST_P(LobbyFault, GameFailsNamingTheFault) {
    Outcome run = GetParam().lobby.play(quick(1));
    EXPECT_EQ(run.rc, 1);
    // The summary belongs to success only: a failed game leaves standard output empty and reports
    // on the error stream.
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Faults, LobbyFault, testing::ValuesIn(faults()),
                         [](const auto& info) { return std::string(info.param.name); });

// A lobby that stops relaying: enough answers within the slack pass, one fewer is silence.
struct SlackCase {
    int answered;
    int rc;
    const char* output;
};

void PrintTo(const SlackCase& c, std::ostream* os) {
    *os << c.answered << " answered";
}

class Slack : public testing::TestWithParam<SlackCase> {};

TEST_P(Slack, CountsAnswersAgainstTheSlack) {
    const SlackCase c = GetParam();
    standin::Options o = quick(3);
    o.idleTimeoutMs = 700;
    // After the last answer the lobby goes on reading and keeps the connection open, so the game
    // meets silence and not a close, which would give another message.
    Answer some = [c](int i, const std::string& p, TcpConnection& conn) {
        if (i < c.answered) {
            conn.sendAll(rebuilt(p, 3, i));
        }
        return true;
    };
    Outcome run = ScriptedLobby{some}.play(o);
    EXPECT_EQ(run.rc, c.rc);
    // A game that succeeds reports on one stream and one that fails on the other, so the exit code
    // picks which to search.
    EXPECT_NE((run.rc == 0 ? run.out : run.err).find(c.output), std::string::npos)
        << run.out << run.err;
}

// 10 and 9 sit on both sides of the limit: with 20 frames sent and the default slack, 10 answers
// may be missing but not 11.
INSTANTIATE_TEST_SUITE_P(
    Answers, Slack,
    testing::Values(SlackCase{10, 0, "sent 20, received 10, mismatches 0"},
                    SlackCase{9, 1, "no packet from the lobby for 700 ms (sent 20, received 9)"},
                    SlackCase{0, 1, "no packet from the lobby for 700 ms (sent 20, received 0)"}));

// --players: the named slots must be in play, the others empty.
struct PlayersCase {
    const char* name;
    std::vector<int> players; // the game's option
    std::set<int> filled;     // the slots the lobby fills
    const char* error;        // nullptr: the game accepts
};

void PrintTo(const PlayersCase& c, std::ostream* os) {
    *os << c.name;
}

class Players : public testing::TestWithParam<PlayersCase> {};

TEST_P(Players, ChecksWhichSlotsAreInPlay) {
    const PlayersCase c = GetParam();
    standin::Options o = quick(1);
    o.players = c.players;
    Outcome run = ScriptedLobby{answerAll(1, c.filled)}.play(o);
    if (c.error == nullptr) {
        EXPECT_EQ(run.rc, 0) << run.err;
    } else {
        EXPECT_EQ(run.rc, 1);
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    }
}

// Without a list, empty slots are accepted. With {1, 2}, a filled slot 3 is an error: at index 0
// its byte is 0x31, at position 7. The list {2, 1} shows that the own slot need not come first.
INSTANTIATE_TEST_SUITE_P(
    Cases, Players,
    testing::Values(PlayersCase{"TwoPlayers", {1, 2}, {2}, nullptr},
                    PlayersCase{"EmptySlotsWithoutList", {}, {}, nullptr},
                    PlayersCase{"ExtraSlotFilled", {1, 2}, {2, 3}, "packet 1, byte 7: got 0x31"},
                    PlayersCase{"PlayerMissing", {2, 1}, {}, "packet 1, byte 6: got 0x00"}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing goes out before the start notice unless asked for; asked-for packets are numbered
// ahead of the game's frames.
class BeforeNotice : public testing::TestWithParam<int> {};

TEST_P(BeforeNotice, SendsExactlyTheRequestedPackets) {
    standin::Options o = quick(2);
    o.before = GetParam();
    ScriptedLobby lobby{answerAll(2)};
    // Makes play listen for 300 ms before the notice, so that a packet too many is noticed and not
    // taken for one of the frames.
    lobby.quietCheckMs = 300;
    Outcome run = lobby.play(o);
    EXPECT_EQ(run.rc, 0) << run.err;
    // The packets sent ahead of the notice are not counted: the summary says 20 even when 23 went
    // out.
    EXPECT_EQ(run.out, summary(2, 20, 20));
    ASSERT_EQ(run.early.size(), static_cast<std::size_t>(o.before) * kSize);
    // Joined, both parts must form one unbroken sequence. With 3 early packets these are frames 0
    // to 2, and the first after the notice is frame 3.
    expectWellFormed(run.early + joined(run.packets), 2, 0);
}

INSTANTIATE_TEST_SUITE_P(Counts, BeforeNotice, testing::Values(0, 3));

TEST(StandinGame, WaitsForTheLobbyToListen) {
    ScriptedLobby lobby{answerAll(1)};
    // The game starts 400 ms before the port is opened, so its first attempts are refused and it
    // must go on trying within its 5000 ms.
    lobby.listenAfterMs = 400;
    Outcome run = lobby.play(quick(1));
    EXPECT_EQ(run.rc, 0) << run.err;
    EXPECT_EQ(run.out, summary(1, 20, 20));
}

TEST(StandinGame, GivesUpWhenNobodyListens) {
    standin::Options o = quick(1);
    o.port = support::UnusedPort();
    o.connectTimeoutMs = 300;
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    int rc = standin::runStandinGame(o, out, err);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(rc, 1);
    EXPECT_NE(err.str().find("could not connect to 127.0.0.1:"), std::string::npos) << err.str();
    // The lower bound is a little under the 300 ms timeout to allow for rounding, and still
    // catches a game that stops at the first refusal.
    EXPECT_GE(took, std::chrono::milliseconds(250)) << "it must keep trying until the deadline";
    EXPECT_LT(took, std::chrono::milliseconds(3000));
}

TEST(StandinGame, RejectsUnusableOptionsWithoutConnecting) {
    TcpListener listener;
    // Starts from options that work and spoils one of them, so that a refusal can only come from
    // that one.
    auto with = [&](auto edit) {
        standin::Options o = quick(1);
        o.port = listener.port();
        edit(o);
        return o;
    };
    // The player lists fail for different reasons: {2, 3} lacks the game's own slot 1, {1, 1}
    // repeats a slot and {1, 5} names one beyond 4.
    const std::vector<standin::Options> bad = {
        with([](auto& o) { o.slot = 0; }),         with([](auto& o) { o.slot = 5; }),
        with([](auto& o) { o.frames = 0; }),       with([](auto& o) { o.players = {2, 3}; }),
        with([](auto& o) { o.players = {1, 1}; }), with([](auto& o) { o.players = {1, 5}; }),
    };
    for (const auto& o : bad) {
        std::ostringstream out, err;
        // Exit code 2 means unusable options, as against 1 for a game that was tried and failed.
        EXPECT_EQ(standin::runStandinGame(o, out, err), 2);
        EXPECT_NE(err.str(), "");
    }
    // The listener was open all along, so a connection made by any of the runs would be waiting in
    // its queue by now; a short wait is enough.
    EXPECT_FALSE(listener.accept(50).valid());
}

// The program itself, through its command line.
TEST(StandinGameProgram, ParsesItsOptions) {
    TcpListener listener;
    // With a slack of 0 all 12 packets must be answered. Both streams are joined, so an error
    // message would spoil the exact comparison of the output. One option is written with an equals
    // sign, to cover that form too.
    std::string command = std::string(STANDIN_GAME_PATH) + " --port " +
                          std::to_string(listener.port()) +
                          " --slot 2 --frames 12 --interval-ms 2 --players 1,2 --slack 0"
                          " --idle-timeout-ms=3000 2>&1";
    std::string output;
    int status = -1;
    // Reading the pipe blocks until the program ends, and the program needs a lobby to get that
    // far, so the two run side by side. The output and status belong to this thread until the
    // join.
    std::thread program([&] {
        if (FILE* f = ::popen(command.c_str(), "r")) {
            char buf[256];
            while (std::fgets(buf, sizeof buf, f) != nullptr) {
                output += buf;
            }
            status = ::pclose(f);
        }
    });
    TcpConnection conn = listener.accept(5000);
    if (conn.valid()) {
        conn.sendAll(kNotice);
        for (int i = 0; i < 12; ++i) {
            std::string p = conn.recvExactly(kSize, 5000);
            if (p.size() < kSize) {
                break;
            }
            // The game is slot 2 and its list is 1,2, so only slot 1 is filled in and slots 3 and
            // 4 are sent as 0x00.
            conn.sendAll(rebuilt(p, 2, i, {1}));
        }
    }
    program.join();
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output, summary(2, 12, 12));
}

TEST(StandinGameProgram, RefusesBadOptions) {
    // In turn: a missing value, a word for a number, a number with a tail, a port above 65535, a
    // list ending in a comma and an unknown option.
    for (const char* args :
         {"--slot", "--slot x", "--frames 5x", "--port 70000", "--players 1,", "--colour 3"}) {
        std::string command = std::string(STANDIN_GAME_PATH) + " " + args + " 2>/dev/null";
        FILE* f = ::popen(command.c_str(), "r");
        ASSERT_NE(f, nullptr);
        int status = ::pclose(f);
        // The status from pclose is a wait status, so it is decoded first; a program killed by a
        // signal does not count as a refusal.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    }
}

} // namespace

namespace {

// Each answer carries frame index of every player; at `late` the other player's byte is the
// frame before, as when the lobby has lost or repeated a frame on the way.
Answer answerInOrder(int late) {
    // Pass -1 for no late frame, as no index matches it. Otherwise late must be at least 1: with 0
    // the frame before would wrap round to the largest unsigned value.
    return [late](int i, const std::string& p, TcpConnection& c) {
        std::string a = p;
        const auto frame = static_cast<std::uint32_t>(i == late ? i - 1 : i);
        a[5] = static_cast<char>(standin::slotByte(2, frame));
        a[6] = a[7] = '\0'; // slots 3 and 4 are not in the game
        c.sendAll(a);
        return true;
    };
}

} // namespace

TEST(StandinGame, InOrderEachPacketCarriesItsOwnFrameOfEveryPlayerAndIsTimed) {
    standin::Options o = quick(1);
    o.players = {1, 2};
    o.inOrder = true;
    standin::Timeline timeline;
    // The game's copy of the options holds the same pointer, so the timeline must outlive the run.
    // It does, because play joins the game before it returns.
    o.timeline = &timeline;
    Outcome run = ScriptedLobby{answerInOrder(-1)}.play(o);
    EXPECT_EQ(run.rc, 0) << run.err;
    ASSERT_EQ(timeline.sentNs.size(), 20u);
    ASSERT_EQ(timeline.receivedNs.size(), 20u);
    for (std::size_t i = 0; i < 20; ++i) {
        EXPECT_GE(timeline.receivedNs[i], timeline.sentNs[i]) << "frame " << i;
    }

    o.timeline = nullptr;
    // Index 6 is packet 7 in the message. Its byte 6 carries slot 2's value for frame 5, 0x26,
    // where frame 6 calls for 0x27. The byte is a valid one for slot 2, so only the check of the
    // order can find it.
    run = ScriptedLobby{answerInOrder(6)}.play(o);
    EXPECT_EQ(run.rc, 1);
    EXPECT_NE(run.err.find("packet 7, byte 6: got 0x26, expected 0x27 (frame 6)"),
              std::string::npos)
        << run.err;
}
