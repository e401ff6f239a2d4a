// Clients that ask for many small replies and read none: what the server holds for each stays
// near --max-queued-bytes, counted as the memory the queue really takes, not its payload.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace faults {
namespace {

constexpr int kFlooders = 16;
constexpr std::size_t kLimit = 64 * 1024;

long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

TEST(QueueCost, StaysNearTheLimitForSmallReplies) {
    server::ServerOptions options = support::ServerThread::faultOptions();
    options.maxQueuedBytes = kLimit;
    options.maxConnectionsPerAddress = 100;
    support::ServerThread lobby(options);
    std::vector<std::unique_ptr<support::LobbyClient>> flooders;
    for (int i = 0; i < kFlooders; ++i) {
        flooders.push_back(std::make_unique<support::LobbyClient>(lobby.port(), 4096));
        ASSERT_TRUE(flooders.back()->logIn("q" + std::to_string(i)));
    }
    // Each refused game brings a reply of a few bytes: far more replies than fit the limit.
    std::string burst;
    for (int i = 0; i < 30000; ++i) {
        burst += messages::createGameRequest("g", 9);
    }
    const long before = statusKiB("VmRSS");
    // The peak is counted from here.
    std::ofstream("/proc/self/clear_refs") << "5";
    for (auto& f : flooders) {
        try {
            f->send(burst);
        } catch (const std::exception&) {
            // dropped on the way
        }
    }
    for (auto& f : flooders) {
        EXPECT_TRUE(f->expectClosed(10000));
    }
    const long grown = statusKiB("VmHWM") - before;
#ifndef __SANITIZE_ADDRESS__
    // The sanitizer's red zones and its quarantine of freed blocks are not what the server holds.
    EXPECT_LT(grown, static_cast<long>(1.5 * kFlooders * kLimit / 1024)) << grown << " KiB";
#else
    (void)grown;
#endif
    EXPECT_TRUE(lobby.running());
}

} // namespace
} // namespace faults
