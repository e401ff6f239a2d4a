// Password hashes of the kind that resists guessing (Argon2id, salted, in one self-describing
// text). Both calls are slow on purpose: run them off the event loop.
#pragma once

#include <string>

namespace server {

enum class HashCost {
    interactive, // the default: about a tenth of a second and 64 MiB per hash
    minimal,     // for tests only: fast and weak
};

class PasswordHasher {
public:
    explicit PasswordHasher(HashCost cost);
    // Throws std::runtime_error when memory runs out.
    std::string hash(const std::string& password) const;
    bool verify(const std::string& hash, const std::string& password) const;

private:
    unsigned long long opsLimit_;
    std::size_t memLimit_;
};

} // namespace server
