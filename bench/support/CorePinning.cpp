/*
 * Reads and sets the calling thread's affinity mask through the kernel, and prints core numbers in
 * short form. A failed read gives an empty list, which pinThread then turns down.
 */
#include "support/CorePinning.h"

#include <sched.h>

namespace bench {

std::vector<int> allowedCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::vector<int> cores;
    if (::sched_getaffinity(0, sizeof set, &set) != 0) {
        return cores;
    }
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            cores.push_back(c);
        }
    }
    return cores;
}

bool pinThread(const std::vector<int>& cores) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int c : cores) {
        CPU_SET(c, &set);
    }
    return !cores.empty() && ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// Expects ascending cores: i is the start of a run and j its end, so {0, 1, 2, 4, 6, 7} gives
// "0-2,4,6-7".
std::string coreList(const std::vector<int>& cores) {
    std::string text;
    for (std::size_t i = 0; i < cores.size();) {
        std::size_t j = i;
        while (j + 1 < cores.size() && cores[j + 1] == cores[j] + 1) {
            ++j;
        }
        if (!text.empty()) {
            text += ',';
        }
        text += std::to_string(cores[i]);
        if (j > i) {
            text += '-';
            text += std::to_string(cores[j]);
        }
        i = j + 1;
    }
    return text;
}

} // namespace bench
