#include "ByteBuffer.h"
#include "CEventSocket.h"
#include "EventLog.h"
#include "TcpConnection.h"
#include "TcpListener.h"

#include <gtest/gtest.h>
#include <random>
#include <thread>

using namespace net;
using nettest::pumpUntil;

namespace {

std::string pattern(std::size_t n, std::size_t from = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t k = from + i;
        s[i] = static_cast<char>((k * 131 + k / 4096) & 0xFF);
    }
    return s;
}

// Every operation against a plain string that holds what the buffer should hold: moving the
// live bytes to the front while appending or receiving in place must never lose or shift any.
TEST(ByteBuffer, MatchesAPlainStringThroughMixedOperations) {
    std::mt19937 rng(7);
    const std::size_t sizes[] = {0, 1, 5, 1000, 65536, 70001, 200000};
    auto pick = [&](std::size_t limit) {
        return limit == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, limit)(rng);
    };
    ByteBuffer buffer;
    std::string model;
    std::size_t written = 0;
    for (int step = 0; step < 3000; ++step) {
        const int op = static_cast<int>(rng() % 7);
        if (op <= 1) {
            const std::string bytes = pattern(sizes[rng() % std::size(sizes)], written);
            written += bytes.size();
            if (op == 0) {
                buffer.append(bytes);
            } else {
                buffer.append(bytes.data(), bytes.size());
            }
            model += bytes;
        } else if (op == 2) {
            // A receive into the buffer that fills only part of the area it asked for.
            const std::size_t area = sizes[rng() % std::size(sizes)];
            const std::size_t filled = pick(area);
            const std::string bytes = pattern(filled, written);
            written += filled;
            char* tail = buffer.extend(area);
            std::copy(bytes.begin(), bytes.end(), tail);
            buffer.dropBack(area - filled);
            model += bytes;
        } else if (op == 3) {
            const std::size_t n = pick(model.size());
            buffer.consume(n);
            model.erase(0, n);
        } else if (op == 4) {
            const std::size_t n = pick(model.size());
            ASSERT_EQ(buffer.take(n), model.substr(0, n)) << "step " << step;
            model.erase(0, n);
        } else if (op == 5 && rng() % 4 == 0) {
            ASSERT_EQ(buffer.takeAll(), model) << "step " << step;
            model.clear();
        }
        ASSERT_EQ(buffer.size(), model.size()) << "step " << step;
        ASSERT_EQ(buffer.empty(), model.empty());
        ASSERT_EQ(std::string(buffer.data(), buffer.size()), model) << "step " << step;
    }
}

// A short message received into a large area must not hand the owner the whole area: a
// program that keeps many small messages would hold a receive area for each.
TEST(ByteBuffer, TakingAFewBytesOfALargeAreaGivesASmallString) {
    ByteBuffer buffer;
    char* tail = buffer.extend(128 * 1024);
    std::copy_n("hello", 5, tail);
    buffer.dropBack(128 * 1024 - 5);
    const std::string out = buffer.takeAll();
    EXPECT_EQ(out, "hello");
    EXPECT_LT(out.capacity(), 1024u);
    EXPECT_TRUE(buffer.empty());
}

// Reads of odd sizes leave a backlog that later receives append behind: the stream must come
// out whole and in order however the reads and receives interleave.
TEST(ReceiveBuffer, PartialReadsOfALargeStreamKeepEveryByteInOrder) {
    support::TcpListener listener;
    CEventSocket sock;
    const std::string payload = pattern(6 << 20);
    const std::int32_t readSizes[] = {1, 777, 65536, 100003};
    std::string received;
    std::size_t reads = 0;
    auto readOnce = [&] {
        Variant text{std::string()};
        Variant maxLen{readSizes[reads++ % std::size(readSizes)]};
        sock.GetData(text, nullptr, &maxLen);
        received += text.get<std::string>();
    };
    // Two reads per arrival: sometimes the backlog grows, sometimes it drains.
    sock.onDataArrival = [&](std::int32_t) {
        readOnce();
        readOnce();
    };
    sock.Connect(Variant("127.0.0.1"), Variant(std::int32_t{listener.port()}));
    ASSERT_TRUE(pumpUntil([&] { return sock.state() == sckConnected; }));
    support::TcpConnection peer = listener.accept();
    ASSERT_TRUE(peer.valid());

    std::thread writer([&] { peer.sendAll(payload); });
    const bool arrived = pumpUntil(
        [&] {
            return received.size() + static_cast<std::size_t>(sock.BytesReceived()) ==
                   payload.size();
        },
        20000);
    writer.join();
    ASSERT_TRUE(arrived);
    std::string rest;
    sock.GetData(rest);
    received += rest;
    ASSERT_EQ(received.size(), payload.size());
    EXPECT_TRUE(received == payload) << "stream corrupted";
}

} // namespace
