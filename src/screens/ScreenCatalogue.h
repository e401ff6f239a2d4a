// The screens 1 to 10 as built on a freshly reset pool. Screen 0 and numbers without a screen
// build nothing.
#pragma once

#include "ControlPool.h"
#include "definitions.h"

#include <cstdint>

namespace screens {

void buildScreen(core::ControlPool& pool, const core::Definitions& defs, std::int32_t number);

} // namespace screens
