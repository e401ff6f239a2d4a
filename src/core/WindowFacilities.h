// What handlers use of the window besides its controls. The window layer implements it on the
// toolkit; tests use a scripted implementation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace core {

// What a nested event loop runs for. At most one of each purpose runs at a time, so that a
// flood of events cannot nest loops without bound.
enum class Nesting : std::size_t {
    badTimeBox,   // the game sent data outside a game
    replyBox,     // a reply of the server shown to the user
    relayPass,    // pending events handled between two relayed packets
    latencyProbe, // a probe waits for its connection: a close then ends the probe only
    count
};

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

    // Marks a purpose as running for the length of a scope (also when it is left by an
    // exception); nested scopes of one purpose leave it running until the outermost ends.
    class Running {
    public:
        Running(WindowFacilities& window, Nesting purpose)
            : flag_(window.running_[index(purpose)]), outer_(flag_) {
            flag_ = true;
        }
        ~Running() { flag_ = outer_; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        bool& flag_;
        bool outer_;
    };

    bool running(Nesting purpose) const { return running_[index(purpose)]; }

    // The usual box, unless one of the same purpose is open. Returns whether it was shown.
    bool messageBoxOnce(Nesting purpose, const std::string& text, bool critical = false) {
        if (running(purpose)) {
            return false;
        }
        Running open(*this, purpose);
        messageBox(text, critical);
        return true;
    }
    // One pass of pending events, unless a pass of the same purpose is running. Returns
    // whether it ran.
    bool processEventsOnceUnlessRunning(Nesting purpose) {
        if (running(purpose)) {
            return false;
        }
        Running pass(*this, purpose);
        processEventsOnce();
        return true;
    }

private:
    static constexpr std::size_t index(Nesting purpose) {
        return static_cast<std::size_t>(purpose);
    }

    std::array<bool, static_cast<std::size_t>(Nesting::count)> running_{};
};

} // namespace core
