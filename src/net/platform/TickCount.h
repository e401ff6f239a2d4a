// Milliseconds since the system started, as a 32-bit signed count that wraps.
#pragma once

#include <cstdint>

namespace ws {

std::int32_t GetTickCount();

// later - earlier in milliseconds, right across a wrap of the counter.
inline std::uint32_t TickDifference(std::int32_t later, std::int32_t earlier) {
    return static_cast<std::uint32_t>(later) - static_cast<std::uint32_t>(earlier);
}

} // namespace ws
