/*
 * Queues the players' units by slot and turns the front ones into frames. A push, a removal or a
 * late player left out changes what the next frame waits for, and combineReady then builds frames
 * for as long as each player taking part has a unit queued. Who takes part follows from players_
 * and leftOut_ together. The returned frames must be sent in order, since their units are gone
 * from the queues.
 */
#include "logic/relay/FrameCombiner.h"

namespace server {

FrameCombiner::FrameCombiner(std::array<bool, kSlots> players, int reference)
    : players_(players), reference_(reference) {}

std::vector<std::string> FrameCombiner::push(int slot, const std::string& unit) {
    if (!has(slot)) {
        return {};
    }
    // Any unit brings a left-out player back, and the next frame then needs its unit again.
    leftOut_[static_cast<std::size_t>(slot - 1)] = false;
    auto& queue = pending_[static_cast<std::size_t>(slot - 1)];
    // A unit may be short when the game's packet was: the missing bytes count as 0.
    std::string u = unit.substr(0, 3);
    u.resize(3, '\0');
    queue.push_back(std::move(u));
    // A 601st unit pushes out the oldest, so one silent player cannot make the others' queues grow
    // without end.
    if (queue.size() > kMaxAhead) {
        queue.pop_front();
    }
    return combineReady();
}

std::vector<std::string> FrameCombiner::remove(int slot) {
    if (!has(slot)) {
        return {};
    }
    players_[static_cast<std::size_t>(slot - 1)] = false;
    pending_[static_cast<std::size_t>(slot - 1)].clear();
    return combineReady();
}

std::vector<std::string> FrameCombiner::leaveOutLate() {
    // With nothing queued no frame is late, and going on would leave out every player.
    if (!waiting()) {
        return {};
    }
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (players_[i] && pending_[i].empty()) {
            leftOut_[i] = true;
        }
    }
    return combineReady();
}

bool FrameCombiner::waiting() const {
    for (std::size_t i = 0; i < kSlots; ++i) {
        if (players_[i] && !pending_[i].empty()) {
            return true;
        }
    }
    return false;
}

bool FrameCombiner::empty() const {
    for (const bool p : players_) {
        if (p) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> FrameCombiner::combineReady() {
    std::vector<std::string> frames;
    // Who takes part in the next frame: the players not left out.
    std::array<bool, kSlots> in{};
    bool anyone = false;
    for (std::size_t i = 0; i < kSlots; ++i) {
        in[i] = players_[i] && !leftOut_[i];
        anyone = anyone || in[i];
    }
    // With nobody taking part, the loop below would meet no empty queue to stop it.
    if (!anyone) {
        return frames;
    }
    for (;;) {
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (in[i] && pending_[i].empty()) {
                return frames;
            }
        }
        // The creator's bytes lead; without the creator, the first player's.
        std::size_t ref = static_cast<std::size_t>(reference_ - 1);
        // The range is tested first, since a reference of 0 wraps ref to a huge index.
        if (!valid(reference_) || !in[ref]) {
            ref = 0;
            while (!in[ref]) {
                ++ref;
            }
        }
        const std::string& lead = pending_[ref].front();
        std::string frame(messages::kFrameLength, '\0');
        bool agree = true;
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (!in[i]) {
                continue;
            }
            const std::string& u = pending_[i].front();
            frame[messages::frameByte::firstSlot + i] = u[0];
            // One differing byte is enough: 5, 8 against a lead of 5, 7 marks the frame out of
            // sync for everyone.
            agree = agree && u[1] == lead[1] && u[2] == lead[2];
        }
        frame[messages::frameByte::shared11] = lead[1];
        frame[messages::frameByte::shared13] = lead[2];
        frame[messages::frameByte::status] =
            agree ? messages::frameStatus::inSync : messages::frameStatus::outOfSync;
        // Popped only now, because lead refers into one of these queues.
        for (std::size_t i = 0; i < kSlots; ++i) {
            if (in[i]) {
                pending_[i].pop_front();
            }
        }
        frames.push_back(std::move(frame));
    }
}

} // namespace server
