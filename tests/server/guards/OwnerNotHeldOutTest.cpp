// Guesses at an account's password, many at once from many addresses, over real connections:
// its owner still logs in at once from where he logged in before.
#include "ServerFixture.h"

#include <chrono>
#include <memory>
#include <vector>

namespace servertest {
namespace {

using OwnerNotHeldOut = ServerFixture;

TEST_F(OwnerNotHeldOut, FiftyGuessesAtOnceFromTenAddressesLeaveTheOwnerLoggingInWithinASecond) {
    {
        auto owner = connect("127.0.0.5");
        ASSERT_TRUE(owner->signUp("olive", "rightpw"));
    }
    std::vector<std::unique_ptr<LobbyClient>> guessers;
    for (int i = 0; i < 50; ++i) {
        guessers.push_back(connect("127.0.4." + std::to_string(1 + i % 10)));
        ASSERT_TRUE(guessers.back()->greet());
    }
    for (auto& g : guessers) {
        g->send(loginRequest("olive", "guess"));
    }
    // The first few are checked at once: the rest wait for minutes.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(guessers[static_cast<std::size_t>(i)]->expect("login,fail"));
    }
    auto owner = connect("127.0.0.5");
    ASSERT_TRUE(owner->greet());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(logInOnceFree(*owner, "olive", "rightpw"));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(1))
        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    // From an address he never used, the guesses still hold him back.
    auto elsewhere = connect("127.0.0.6");
    ASSERT_TRUE(elsewhere->greet());
    elsewhere->send(loginRequest("olive", "rightpw"));
    EXPECT_TRUE(elsewhere->expectSilence(1000));
}

} // namespace
} // namespace servertest
