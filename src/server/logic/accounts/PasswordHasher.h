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
    // A hash made with other settings than this hasher's (an older cost): the logic makes it
    // anew at the account's next successful login.
    virtual bool needsRehash(const std::string& hash) const {
        (void)hash;
        return false;
    }
};

} // namespace server
