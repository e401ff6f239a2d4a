// The process' own figures under Prometheus' standard names: CPU time, memory, descriptors and
// the start time, read from the kernel each time the metrics are written out.
#pragma once

#include "logic/ops/MetricsRegistry.h"

namespace server {

void registerProcessFigures(MetricsRegistry& registry);

} // namespace server
