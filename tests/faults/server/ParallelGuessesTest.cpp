// Wrong passwords for one account sent all at once, from many connections and addresses: the
// throttle's allowance is answered at once and the rest wait their turn as if sent one by one.
#include "LobbyClient.h"
#include "MessageCatalogue.h"
#include "ServerThread.h"
#include "logic/guards/LoginBackoff.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace faults {
namespace {

constexpr int kGuesses = 64;

TEST(ParallelGuesses, OnlyTheThrottlesAllowanceIsCheckedInTheFirstSeconds) {
    support::ServerThread lobby(support::ServerThread::faultOptions());
    support::LobbyClient owner(lobby.port());
    ASSERT_TRUE(owner.logIn("anna"));

    std::vector<std::unique_ptr<support::LobbyClient>> guessers;
    for (int i = 0; i < kGuesses; ++i) {
        guessers.push_back(std::make_unique<support::LobbyClient>(
            lobby.port(), "127.0.0." + std::to_string(2 + i / 16)));
        ASSERT_TRUE(guessers.back()->greet()) << i;
    }
    const auto sent = std::chrono::steady_clock::now();
    for (int i = 0; i < kGuesses; ++i) {
        guessers[i]->send(messages::loginRequest("anna", "guess" + std::to_string(i)));
    }
    // The free failures and the one after the first wait; the next waits two seconds more.
    std::this_thread::sleep_until(sent + server::LoginBackoff::kFirstDelay +
                                  std::chrono::milliseconds(1000));
    int answered = 0;
    for (auto& g : guessers) {
        answered += g->takeArrived().find("login,fail") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(answered, server::LoginBackoff::kFreeFailures + 1);
}

} // namespace
} // namespace faults
