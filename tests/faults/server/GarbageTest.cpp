// Bytes no client sends, in every phase of a connection: the server drops or ignores them, never
// crashes, never buffers without bound, and a game elsewhere on the server goes on.
#include "Phase.h"
#include "RunningGame.h"
#include "ServerThread.h"
#include "shell/config/ServerOptions.h"

#include <gtest/gtest.h>

#include <random>

namespace faults {
namespace {

struct Garbage {
    const char* name;
    std::string bytes;
    // Outside a running game no message looks like this, so the connection must end.
    bool dropsOutsideGame;
};

std::string randomBytes(std::size_t n) {
    std::mt19937 random(7);
    std::string out(n, '\0');
    for (char& c : out) {
        c = static_cast<char>(random() & 0xFF);
    }
    return out;
}

const Garbage kGarbage[] = {
    {"byte00", std::string(1, '\0'), true},
    {"bytes00", std::string(1000, '\0'), true},
    // Runs of FF are leaveLobby after leaveLobby, which a logged-in client may send.
    {"bytesFF", std::string(1000, '\xFF'), false},
    {"almostLeaveLobby", std::string("\xFF\xFF\xFF\x00", 4), true},
    {"textWithoutEnd", "\x03," + std::string(300, 'a'), true},
    {"textTooLong", "\x04," + std::string(300, 'a') + std::string(",x,\0", 4), false},
    {"textNoFields", std::string("\x05\x00", 2), true},
    {"fieldsOf00AndFF", std::string("\x03,\xFF\xFF,\xFF\x00", 8), false},
    {"gameOf00AndFF", std::string("\x05,\xFF\xFF\xFF,2,\x00", 9), false},
    {"slotsOutOfRange", std::string("\x05,g,99999999999999999999,\x00", 27), false},
    {"random64KiB", randomBytes(64 * 1024), true},
    {"oneMiBofFF", std::string(1 << 20, '\xFF'), false},
};

class GarbageTest : public ::testing::TestWithParam<std::tuple<Phase, int>> {};

TEST_P(GarbageTest, IsSurvivedAndTheOthersPlayOn) {
    const auto [phase, index] = GetParam();
    const Garbage& garbage = kGarbage[index];
    support::ServerThread lobby(support::ServerThread::faultOptions());
    support::RunningGame others(lobby.port(), "by");
    ASSERT_TRUE(others.started());

    support::LobbyClient player(lobby.port());
    support::LobbyClient partner(lobby.port());
    ASSERT_TRUE(reach(phase, player, partner, "gb"));
    try {
        player.send(garbage.bytes);
    } catch (const std::exception&) {
        // The server may drop the connection while the bytes are still going out.
    }
    if (garbage.dropsOutsideGame && phase != Phase::game) {
        EXPECT_TRUE(player.expectClosed());
    }
    EXPECT_TRUE(others.relays());
    EXPECT_TRUE(lobby.running());
    // A newcomer is served from the start.
    support::LobbyClient newcomer(lobby.port());
    EXPECT_TRUE(newcomer.logIn("late"));
}

INSTANTIATE_TEST_SUITE_P(
    EveryPhase, GarbageTest,
    ::testing::Combine(::testing::Values(Phase::beforeVersion, Phase::afterVersion, Phase::loggedIn,
                                         Phase::lobby, Phase::room, Phase::game),
                       ::testing::Range(0, static_cast<int>(std::size(kGarbage)))),
    [](const auto& info) {
        return std::string(phaseName(std::get<0>(info.param))) + "_" +
               kGarbage[std::get<1>(info.param)].name;
    });

} // namespace
} // namespace faults
