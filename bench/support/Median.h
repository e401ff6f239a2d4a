// The middle sample, the upper one of two: always a value that was measured.
#pragma once

#include <algorithm>
#include <vector>

namespace bench {

template <class T> T median(std::vector<T> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace bench
