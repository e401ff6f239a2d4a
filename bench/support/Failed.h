// A benchmark's way out when a step did not work: the program's name and why on standard error,
// and exit code 1.
#pragma once

#include <cerrno>
#include <cstdio>

namespace bench {

inline int failed(const char* what) {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, what);
    return 1;
}

} // namespace bench
