/*
 * Maps players to slots, feeds their units to the combiner and sends each frame that comes out to
 * the players still seated. A unit, a departure and a stall share one sequence: change the
 * combiner, relay its frames, then let watchFrame set the time from which the next stall is
 * measured.
 */
#include "logic/relay/RunningGame.h"

#include "logic/relay/FrameSent.h"

#include "MessageCatalogue.h"

namespace server {

namespace {

std::array<bool, kSlots> taken(const std::array<SessionId, kSlots>& bySlot) {
    std::array<bool, kSlots> in{};
    for (std::size_t i = 0; i < kSlots; ++i) {
        in[i] = bySlot[i] != 0;
    }
    return in;
}

} // namespace

RunningGame::RunningGame(int room, const std::array<SessionId, kSlots>& bySlot, int reference,
                         Outbox& outbox)
    : room_(room), bySlot_(bySlot), outbox_(outbox), combiner_(taken(bySlot), reference) {}

int RunningGame::slotOf(SessionId player) const {
    for (std::size_t i = 0; i < kSlots; ++i) {
        // Id 0 marks an empty slot, so without this test player 0 would be found in one.
        if (player != 0 && bySlot_[i] == player) {
            return static_cast<int>(i) + 1;
        }
    }
    return 0;
}

void RunningGame::relay(const std::vector<std::string>& frames) {
    for (const std::string& frame : frames) {
        // Built once per frame and shared by its recipients.
        const auto packet = std::make_shared<const std::string>(messages::relayDown(frame));
        std::shared_ptr<FrameSent> sent;
        if (figures) {
            figures->frames->inc();
            sent = std::make_shared<FrameSent>(figures->relayTimes, FrameSent::Clock::now());
        }
        for (const SessionId id : bySlot_) {
            if (id != 0) {
                outbox_.sendFrame(id, packet, sent);
            }
        }
    }
}

void RunningGame::watchFrame(bool sentSome) {
    if (!combiner_.waiting()) {
        waitingSince_.reset();
    } else if (!waitingSince_ || sentSome) {
        // After a frame went out, the next one gets the full limit. Units that complete nothing
        // leave the time alone, or a fast sender would put off the stall again and again.
        waitingSince_ = now();
    }
}

void RunningGame::relayUp(SessionId player, const std::string& unit) {
    const int slot = slotOf(player);
    if (slot == 0) {
        return;
    }
    const auto frames = combiner_.push(slot, messages::readRelayUnit(unit));
    relay(frames);
    watchFrame(!frames.empty());
}

void RunningGame::leave(SessionId player) {
    const int slot = slotOf(player);
    if (slot == 0) {
        return;
    }
    // Cleared before relaying, so that the leaver gets none of the frames its going completes.
    bySlot_[static_cast<std::size_t>(slot - 1)] = 0;
    const auto frames = combiner_.remove(slot);
    relay(frames);
    watchFrame(!frames.empty());
}

bool RunningGame::checkStall(Clock::time_point at, std::chrono::milliseconds limit) {
    // With a limit of 2000 ms, a wait of 1999 ms is left alone and one of 2000 ms is acted on; a
    // limit of 0 or less turns the check off.
    if (limit.count() <= 0 || !waitingSince_ || at - *waitingSince_ < limit) {
        return false;
    }
    const auto frames = combiner_.leaveOutLate();
    relay(frames);
    watchFrame(!frames.empty());
    return true;
}

} // namespace server
