// The window facilities on Qt: real modal boxes (a nested event loop, so socket notifications
// keep arriving while one is open), event processing from inside handlers, title, tick count
// and Timer1.
#pragma once

#include "WindowFacilities.h"

#include <QTimer>
#include <QWidget>

#include <functional>

namespace ui {

class QtWindow : public core::WindowFacilities {
public:
    QtWindow(QWidget& window, std::string programTitle);

    void messageBox(const std::string& text, bool critical, const std::string& title) override;
    using core::WindowFacilities::messageBox;
    std::string programTitle() const override { return programTitle_; }
    void processEventsOnce() override;
    void waitForEvents(int timeoutMs) override;
    std::string title() const override;
    void setTitle(const std::string& title) override;
    std::int32_t tickCount() const override;
    void setTimer1Interval(std::int32_t ms) override;
    std::int32_t timer1Interval() const override;
    void setTimer1Enabled(bool enabled) override;
    bool timer1Enabled() const override;
    void endProgram() override;

    // Called with each box once it is on screen; lets tests and tools dismiss it.
    std::function<void(QWidget& box)> onBoxShown;
    // Replaces leaving the event loops when set (tests keep their application running).
    std::function<void()> onEndProgram;

private:
    QWidget& window_;
    std::string programTitle_;
    QTimer timer1_;
};

} // namespace ui
