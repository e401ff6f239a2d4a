// The relay time of one frame: made when the frame's last unit has come, held by each of its
// packets until written; when the last holder lets go, the time to the last write is measured.
// A frame none of whose packets was written (every player gone) is not measured.
#pragma once

#include "logic/ops/MetricsRegistry.h"

#include <chrono>
#include <memory>
#include <optional>

namespace server {

class FrameSent {
public:
    using Clock = std::chrono::steady_clock;

    FrameSent(std::shared_ptr<Histogram::Part> into, Clock::time_point since)
        : into_(std::move(into)), since_(since) {}
    ~FrameSent() {
        if (into_ && lastWrite_) {
            into_->observe(*lastWrite_ - since_);
        }
    }
    FrameSent(const FrameSent&) = delete;
    FrameSent& operator=(const FrameSent&) = delete;

    void written() { lastWrite_ = Clock::now(); }

private:
    std::shared_ptr<Histogram::Part> into_;
    Clock::time_point since_;
    std::optional<Clock::time_point> lastWrite_;
};

} // namespace server
