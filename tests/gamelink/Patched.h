// A game packet as the relay hands it down: the server's six bytes written into it at 5..8, 11
// and 13.
#pragma once

#include <cstddef>
#include <string>

namespace gamelinktest {

inline std::string patched(std::string p, const std::string& six) {
    for (std::size_t i = 0; i < 4; ++i) {
        p[4 + i] = six[i];
    }
    p[10] = six[4];
    p[12] = six[5];
    return p;
}

} // namespace gamelinktest
