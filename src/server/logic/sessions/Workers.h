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
    // As run, for work nobody is waiting on at a login (new accounts): it starts only when no
    // work given to run waits, and leaves a worker free for that work.
    virtual void runBehind(std::function<void()> work, std::function<void()> then) {
        run(std::move(work), std::move(then));
    }
};

} // namespace server
