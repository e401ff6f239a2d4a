/*
 * Records message boxes and lets either event call run one bounded pass of the socket layer's
 * queue, while the clock advances only when read.
 */
#include "RecordingWindow.h"

#include "platform/EventLoop.h"

namespace fuzz {

namespace {

constexpr int kEventsPerPass = 64;

} // namespace

// The tick count and the timer interval carry on unchanged.
void RecordingWindow::reset() {
    boxes_.clear();
    title_ = programTitle();
    ended_ = false;
    timerEnabled_ = false;
}

void RecordingWindow::messageBox(const std::string& text, bool /*critical*/,
                                 const std::string& /*title*/) {
    boxes_.push_back(text);
}

void RecordingWindow::processEventsOnce() {
    ws::DispatchPending(kEventsPerPass);
}

void RecordingWindow::waitForEvents(int /*timeoutMs*/) {
    ws::DispatchPending(kEventsPerPass);
}

std::int32_t RecordingWindow::tickCount() const {
    tick_ += 1000;
    return tick_;
}

} // namespace fuzz
