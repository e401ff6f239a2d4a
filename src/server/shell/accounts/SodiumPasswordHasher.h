// Password hashes with libsodium (Argon2id, salted, in one self-describing text).
#pragma once

#include "logic/accounts/PasswordHasher.h"

#include <cstddef>
#include <string>

namespace server {

enum class HashCost {
    interactive, // the default: about a tenth of a second and 64 MiB per hash
    minimal,     // for tests only: fast and weak
};

class SodiumPasswordHasher : public PasswordHasher {
public:
    // Throws std::runtime_error when the library cannot start.
    explicit SodiumPasswordHasher(HashCost cost);
    std::string hash(const std::string& password) const override;
    bool verify(const std::string& hash, const std::string& password) const override;
    bool needsRehash(const std::string& hash) const override;

private:
    unsigned long long opsLimit_;
    std::size_t memLimit_;
};

} // namespace server
