// Where one loop's running games count their frames and their relay times: parts of the
// server's figures that this loop alone writes, so that relay threads count without sharing a
// cache line.
#pragma once

#include "logic/ops/ServerMetrics.h"

#include <memory>

namespace server {

struct RelayFigures {
    std::shared_ptr<Counter> frames;
    std::shared_ptr<Histogram::Part> relayTimes;

    // Parts made anew: once per loop.
    static RelayFigures of(ServerMetrics& metrics) {
        return {metrics.framesRelayed.part(), metrics.relaySeconds->part()};
    }
};

} // namespace server
