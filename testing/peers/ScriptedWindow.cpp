/*
 * Stands in for the window by recording what handlers ask of it and passing event work to the ws
 * dispatch calls. Timer1 has no thread or system timer: it fires only from pumpUntil(), on the
 * pumping thread, when due_ has passed. The time mode chosen at construction decides how many
 * events a pass may run, whether waits block and how tickCount() moves.
 */
#include "ScriptedWindow.h"

#include "platform/EventLoop.h"
#include "platform/TickCount.h"

#include <algorithm>

namespace support {

namespace {

constexpr int kDrainLimit = 100000;
// A fuzz run's passes stay short whatever piles up.
constexpr int kLeapingEventsPerPass = 64;
constexpr std::int32_t kLeap = 1000;

} // namespace

// title_ copies the member, not the moved-from parameter; this relies on programTitle_ being
// declared before it.
ScriptedWindow::ScriptedWindow(std::string programTitle, Time time)
    : programTitle_(std::move(programTitle)), time_(time),
      eventsPerPass_(time == Time::leaping ? kLeapingEventsPerPass : kDrainLimit),
      title_(programTitle_) {}

// The hooks, processCalls, timerTicks and the clock settings carry over.
void ScriptedWindow::reset() {
    boxes.clear();
    title_ = programTitle_;
    endCalls = 0;
    enabled_ = false;
}

void ScriptedWindow::messageBox(const std::string& text, bool critical, const std::string& title) {
    boxes.push_back({text, critical, title});
    if (whileBoxOpen) {
        // Runs a copy, so that the step may replace or clear whileBoxOpen without destroying the
        // function being executed.
        auto step = whileBoxOpen;
        step(boxes.back());
    }
}

void ScriptedWindow::processEventsOnce() {
    ++processCalls;
    if (onProcessEvents) {
        auto step = onProcessEvents;
        step();
    }
    ws::DispatchPending(eventsPerPass_);
}

void ScriptedWindow::waitForEvents(int timeoutMs) {
    if (time_ == Time::leaping) {
        // Blocks for the first event only, then takes whatever else has piled up, within the limit
        // of a pass.
        ws::DispatchPending(eventsPerPass_);
    } else if (ws::DispatchOne(timeoutMs)) {
        ws::DispatchPending(eventsPerPass_);
    }
}

std::int32_t ScriptedWindow::tickCount() const {
    // A fixed tick wins over both time modes.
    if (fixedTick) {
        return *fixedTick;
    }
    if (time_ == Time::leaping) {
        // Each look moves the clock: the first returns 1000, the second 2000.
        leapingTick_ += kLeap;
        return leapingTick_;
    }
    // Added as unsigned so that passing the top wraps: a tick of 1 with an offset of 2147483647
    // gives -2147483648.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ws::GetTickCount()) +
                                     static_cast<std::uint32_t>(tickOffset));
}

void ScriptedWindow::setTimer1Enabled(bool enabled) {
    // Enabling a timer that already runs does not restart its interval.
    if (enabled && !enabled_) {
        due_ = Clock::now() + std::chrono::milliseconds(interval_);
    }
    enabled_ = enabled;
}

void ScriptedWindow::fireTimerIfDue() {
    if (enabled_ && Clock::now() >= due_) {
        // Counted from now, not from the missed time: with an interval of 100 ms, a pump that
        // comes 350 ms late gives one tick, not a burst. Set before the handler runs, so a handler
        // that pumps does not fire the same tick again.
        due_ = Clock::now() + std::chrono::milliseconds(interval_);
        ++timerTicks;
        if (onTimer1) {
            auto tick = onTimer1;
            tick();
        }
    }
}

bool ScriptedWindow::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        const auto now = Clock::now();
        if (now >= end) {
            return false;
        }
        auto wakeAt = end;
        if (enabled_) {
            wakeAt = std::min(wakeAt, due_);
        }
        // Rounded up, since a rest of 0.4 ms cut to 0 would spin until the time came. With the end
        // 3000 ms away and the timer due in 40.2 ms, the wait is 41 ms; an overdue timer gives a
        // negative rest, raised to 0 below.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - now).count();
        ws::DispatchOne(static_cast<int>(std::max<long long>(wait, 0)));
        fireTimerIfDue();
    }
    return true;
}

void ScriptedWindow::pumpFor(int ms) {
    pumpUntil([] { return false; }, ms);
}

} // namespace support
