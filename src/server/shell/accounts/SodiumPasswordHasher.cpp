/*
 * Makes and checks password hashes with libsodium. The constructor turns the chosen cost into
 * limits for work and memory, which hash uses for new texts and needsRehash compares old ones
 * against. verify needs no limits, since the hash text carries its own.
 */
#include "shell/accounts/SodiumPasswordHasher.h"

#include <sodium.h>

#include <stdexcept>

namespace server {

SodiumPasswordHasher::SodiumPasswordHasher(HashCost cost) {
    // Only a negative value is a failure; 1 means the library was already started, as for a second
    // hasher.
    if (sodium_init() < 0) {
        throw std::runtime_error("the hashing library could not start");
    }
    const bool minimal = cost == HashCost::minimal;
    opsLimit_ = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    memLimit_ = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
}

std::string SodiumPasswordHasher::hash(const std::string& password) const {
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), opsLimit_, memLimit_) != 0) {
        throw std::runtime_error("out of memory while hashing");
    }
    // The buffer is ended by a zero, so the string stops at the end of the text and not at the
    // buffer's full size.
    return out;
}

bool SodiumPasswordHasher::verify(const std::string& hash, const std::string& password) const {
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool SodiumPasswordHasher::needsRehash(const std::string& hash) const {
    // -1: not a hash of this kind at all, which a new one replaces too.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), opsLimit_, memLimit_) != 0;
}

} // namespace server
