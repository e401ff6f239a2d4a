// The usual time between two messages queued for a client in one phase (a running game, or
// outside one): the median of the last few gaps, so that a burst (frames held up by a player's
// lost unit and then combined at once) does not make a slow game look fast. Messages queued
// together, as the frames a long hold-up released in one read, are one burst: their gaps say
// nothing of the pace, however many they are. The first gap of a phase is left out: between a
// game's start and its first frame lies the players' first round trip, not the game's pace.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>

namespace server {

class MessageInterval {
public:
    using Clock = std::chrono::steady_clock;

    // A new phase: what came before says nothing of it.
    void restart();
    void queued(Clock::time_point at);
    // 0 until two gaps of this phase have been seen.
    std::chrono::microseconds usual() const;

private:
    static constexpr std::size_t kGaps = 8;
    // Shorter gaps are a burst, not a pace: no game sends frames this close, and the server's
    // pace keeps messages further apart anyway.
    static constexpr std::chrono::microseconds kTogether{2000};
    std::array<std::chrono::microseconds, kGaps> gaps_{};
    std::size_t seen_ = 0; // gaps kept so far, up to kGaps
    std::size_t next_ = 0; // where the next gap goes
    std::size_t messages_ = 0;
    Clock::time_point last_{};
};

} // namespace server
