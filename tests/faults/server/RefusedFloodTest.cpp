// Connects from one address past its limit, as fast as they go: each is refused, and the log
// takes a bounded share of them, not a line each.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "logic/guards/LogTokenBuckets.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace faults {
namespace {

TEST(RefusedFlood, ConnectsPastTheLimitTakeABoundedShareOfTheLog) {
    server::ServerOptions o = support::ServerThread::faultOptions();
    o.maxConnectionsPerAddress = 1;
    support::ServerThread lobby(o);
    support::LobbyClient held(lobby.port(), "127.0.0.2");
    ASSERT_TRUE(held.greet());
    constexpr int kConnects = 200;
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < kConnects; ++i) {
        support::LobbyClient refused(lobby.port(), "127.0.0.2");
        EXPECT_TRUE(refused.expectClosed()) << i;
    }
    support::LobbyClient other(lobby.port(), "127.0.0.3");
    EXPECT_TRUE(other.logIn("other")) << "the server goes on";
    const std::string log = ::testing::internal::GetCapturedStderr();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = log.find("refused a connection", at)) != std::string::npos;
         ++at) {
        ++lines;
    }
    EXPECT_LE(lines, static_cast<std::size_t>(server::LogTokenBuckets::kBurst));
    EXPECT_GE(lines, 1U);
}

} // namespace
} // namespace faults
