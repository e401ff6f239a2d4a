// What handlers use of the window besides its controls. The window layer implements it on the
// toolkit; tests use a scripted implementation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace core {

class WindowFacilities {
public:
    virtual ~WindowFacilities() = default;

    // A modal box with an OK button only; returns when it is dismissed. Socket events and
    // timer ticks keep being handled while it is open.
    virtual void messageBox(const std::string& text, bool critical, const std::string& title) = 0;
    // The usual box, with the program's title.
    void messageBox(const std::string& text, bool critical = false) {
        messageBox(text, critical, programTitle());
    }
    virtual std::string programTitle() const = 0;

    // Handles every event already queued, then returns.
    virtual void processEventsOnce() = 0;
    // Blocks until an event arrives or timeoutMs has passed, then handles what is queued.
    virtual void waitForEvents(int timeoutMs) = 0;

    virtual std::string title() const = 0;
    virtual void setTitle(const std::string& title) = 0;

    // Milliseconds since the system started, 32-bit, wrapping.
    virtual std::int32_t tickCount() const = 0;

    // Timer1: the reconnect timer. Disabled until enabled; each tick calls onTimer1.
    virtual void setTimer1Interval(std::int32_t ms) = 0;
    virtual std::int32_t timer1Interval() const = 0;
    virtual void setTimer1Enabled(bool enabled) = 0;
    virtual bool timer1Enabled() const = 0;
    std::function<void()> onTimer1;

    // Ends the program at once (the window is being unloaded).
    virtual void endProgram() = 0;
};

} // namespace core
