// Window facilities without a window: boxes and titles are recorded, time moves on by a
// second at each look so that no wait lasts, and passes of pending events run the socket
// layer's queue without waiting.
#pragma once

#include "WindowFacilities.h"

#include <string>
#include <vector>

namespace fuzz {

class RecordingWindow : public core::WindowFacilities {
public:
    void reset();

    void messageBox(const std::string& text, bool critical, const std::string& title) override;
    std::string programTitle() const override { return "Quorbel Lobby"; }
    void processEventsOnce() override;
    void waitForEvents(int timeoutMs) override;
    std::string title() const override { return title_; }
    void setTitle(const std::string& title) override { title_ = title; }
    std::int32_t tickCount() const override;
    void setTimer1Interval(std::int32_t ms) override { interval_ = ms; }
    std::int32_t timer1Interval() const override { return interval_; }
    void setTimer1Enabled(bool enabled) override { timerEnabled_ = enabled; }
    bool timer1Enabled() const override { return timerEnabled_; }
    void endProgram() override { ended_ = true; }

    const std::vector<std::string>& boxes() const { return boxes_; }
    bool ended() const { return ended_; }

private:
    std::vector<std::string> boxes_;
    std::string title_ = "Quorbel Lobby";
    mutable std::int32_t tick_ = 0;
    std::int32_t interval_ = 0;
    bool timerEnabled_ = false;
    bool ended_ = false;
};

} // namespace fuzz
