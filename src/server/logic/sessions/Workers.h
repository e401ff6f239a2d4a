// Work that must not hold up the event loop (password hashing): done on another thread, its
// outcome handed back to the loop.
#pragma once

#include <functional>

namespace server {

class Workers {
public:
    virtual ~Workers() = default;
    // work runs on a worker; then runs on the event loop after work has returned. Neither may
    // throw.
    virtual void run(std::function<void()> work, std::function<void()> then) = 0;
};

} // namespace server
