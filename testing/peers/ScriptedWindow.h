// A window without a toolkit, for testing and fuzzing handlers: records every message box (and
// can run a step while one is "open"), delivers socket notifications when asked to process
// events, and runs Timer1 on real time while the test pumps through it. On leaping time, as the
// fuzz targets want it, the clock moves on by a second at each look so that no wait lasts, and
// waits only run what is pending.
#pragma once

#include "WindowFacilities.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace support {

struct ShownBox {
    std::string text;
    bool critical = false;
    std::string title;
};

class ScriptedWindow : public core::WindowFacilities {
public:
    enum class Time { real, leaping };
    explicit ScriptedWindow(std::string programTitle = "Quorbel Lobby", Time time = Time::real);

    // Boxes, title, end calls and Timer1 as when the window was made.
    void reset();

    void messageBox(const std::string& text, bool critical, const std::string& title) override;
    using core::WindowFacilities::messageBox;
    std::string programTitle() const override { return programTitle_; }
    void processEventsOnce() override;
    void waitForEvents(int timeoutMs) override;
    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::int32_t tickCount() const override;
    void setTimer1Interval(std::int32_t ms) override { interval_ = ms; }
    std::int32_t timer1Interval() const override { return interval_; }
    void setTimer1Enabled(bool enabled) override;
    bool timer1Enabled() const override { return enabled_; }
    void endProgram() override { ++endCalls; }

    // Delivers notifications and runs Timer1 when it is due, until done() holds or timeoutMs
    // has passed. Returns done().
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs = 3000);
    void pumpFor(int ms);

    std::vector<ShownBox> boxes;
    // Runs while a box is open, before it is dismissed.
    std::function<void(const ShownBox&)> whileBoxOpen;
    // Runs at the start of each processEventsOnce.
    std::function<void()> onProcessEvents;
    int processCalls = 0;
    int endCalls = 0;
    int timerTicks = 0;
    std::optional<std::int32_t> fixedTick;
    // Added to the real tick count, wrapping, to run the clock near the counter's wrap.
    std::int32_t tickOffset = 0;

private:
    using Clock = std::chrono::steady_clock;
    void fireTimerIfDue();

    std::string programTitle_;
    Time time_;
    int eventsPerPass_;
    mutable std::int32_t leapingTick_ = 0;
    std::string title_;
    std::int32_t interval_ = 0;
    bool enabled_ = false;
    Clock::time_point due_{};
};

} // namespace support
