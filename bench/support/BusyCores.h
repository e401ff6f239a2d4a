// A busy process on each core this process may run on, for as long as the object lives: the
// machine as loaded as when a game and other work compete with the client for the processor.
#pragma once

#include <sys/types.h>

#include <vector>

namespace bench {

class BusyCores {
public:
    BusyCores();
    ~BusyCores();
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

    int count() const { return static_cast<int>(children_.size()); }

private:
    std::vector<pid_t> children_;
};

} // namespace bench
