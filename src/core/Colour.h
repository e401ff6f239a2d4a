// Colours of the window and of label texts.
#pragma once

#include <cstdint>

namespace core {

struct Colour {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const Colour&) const = default;
};

namespace colours {
inline constexpr Colour window{16, 32, 108};
inline constexpr Colour frame{50, 77, 154};
inline constexpr Colour white{255, 255, 255};
inline constexpr Colour black{0, 0, 0};
inline constexpr Colour ready{0, 255, 0};
inline constexpr Colour notReady{0, 0, 0};
inline constexpr Colour waiting{255, 255, 0};
inline constexpr Colour red{255, 0, 0};
} // namespace colours

} // namespace core
