/*
 * Reads the monotonic clock and keeps the low 32 bits of its milliseconds: 2147483648 comes out as
 * -2147483648.
 */
#include "TickCount.h"

#include <ctime>

namespace ws {

std::int32_t GetTickCount() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    const std::uint64_t ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                             static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

} // namespace ws
