// Password hashes of the kind that resists guessing. Both calls are slow on purpose: the logic
// makes them on a worker, never on the event loop, so they must be safe from any thread.
#pragma once

#include <string>

namespace server {

class PasswordHasher {
public:
    virtual ~PasswordHasher() = default;
    // Throws std::runtime_error when it cannot hash (memory running out).
    virtual std::string hash(const std::string& password) const = 0;
    virtual bool verify(const std::string& hash, const std::string& password) const = 0;
};

} // namespace server
