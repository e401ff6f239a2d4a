// Layout arithmetic can land between pixels (centring an odd width, the button-pair offset);
// controls sit on whole pixels, so positions go to the nearest one, halves away from zero.
#pragma once

#include <cmath>

namespace screens {

inline int nearestPixel(double position) {
    return static_cast<int>(std::lround(position));
}

} // namespace screens
