/*
 * Loads the secret shared by a master and its game servers, and makes and checks the codes that
 * prove it. A code is an HMAC-SHA256 keyed with the secret over the text announcementCodeInput
 * builds from nonce and announcement, so both sides must use the same three. The sender's path and
 * the master's comparison both go through code(), and each use of the library first passes
 * startSodium.
 */
#include "shell/federation/AnnounceSecret.h"

#include "shell/config/StartupFile.h"

#include <sodium.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace server {

namespace {

using Code = std::array<unsigned char, crypto_auth_hmacsha256_BYTES>;

void startSodium() {
    // sodium_init returns 1 when the library is already running, so only a negative result is a
    // failure and calling this before each use is harmless.
    if (sodium_init() < 0) {
        throw std::runtime_error("the crypto library could not start");
    }
}

Code code(const std::string& secret, std::string_view nonce, const Announcement& a) {
    startSodium();
    const std::string input = announcementCodeInput(nonce, a);
    crypto_auth_hmacsha256_state state;
    // The init, update and final form takes a key of whatever length the secret has; the one-call
    // form expects a key of fixed size.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(secret.data()),
                                secret.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(input.data()),
                                  input.size());
    Code out{};
    crypto_auth_hmacsha256_final(&state, out.data());
    // The state is derived from the secret, so it is wiped before its stack space is used again.
    sodium_memzero(&state, sizeof state);
    return out;
}

std::string hex(const unsigned char* bytes, std::size_t n) {
    // sodium_bin2hex also writes a closing NUL, hence the extra byte: 16 bytes need room for 33
    // characters, and pop_back leaves the 32 digits.
    std::string out(n * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, n);
    out.pop_back();
    return out;
}

// Line ends a text editor leaves are no part of the secret.
void trimLineEnd(std::string& s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) {
        s.pop_back();
    }
}

} // namespace

bool loadAnnounceSecret(const std::string& file, const std::string& env, std::string& secret,
                        std::string& why) {
    secret.clear();
    if (!file.empty() && !env.empty()) {
        why = "give the secret by --announce-secret-file or --announce-secret-env, not both";
        return false;
    }
    if (!file.empty()) {
        auto text = readStartupFile(file, "the secret file", why);
        if (!text) {
            return false;
        }
        secret = std::move(*text);
        sodium_memzero(text->data(), text->size());
        trimLineEnd(secret);
        // readStartupFile refuses a file of no bytes, but one holding just a line end passes it
        // and is empty only after the trim.
        if (secret.empty()) {
            why = "the secret file " + file + " is empty";
            return false;
        }
    } else if (!env.empty()) {
        const char* value = std::getenv(env.c_str());
        if (value == nullptr || value[0] == '\0') {
            why = "the environment variable " + env + " holds no secret";
            return false;
        }
        // The value is copied before unsetenv, since getenv points into the environment itself.
        secret = value;
        // Nothing this process starts needs it.
        ::unsetenv(env.c_str());
    }
    return true;
}

std::string announceNonce() {
    startSodium();
    std::array<unsigned char, 16> bytes{};
    randombytes_buf(bytes.data(), bytes.size());
    return hex(bytes.data(), bytes.size());
}

std::string announcementCode(const std::string& secret, std::string_view nonce,
                             const Announcement& a) {
    const Code c = code(secret, nonce, a);
    return hex(c.data(), c.size());
}

bool announcementCodeMatches(const std::string& secret, std::string_view nonce,
                             const Announcement& a, std::string_view received) {
    Code given{};
    std::size_t length = 0;
    // An HMAC-SHA256 is 32 bytes, so only 64 characters can match. With no characters to ignore
    // and no end pointer, sodium_hex2bin fails on anything that is not a hex digit, and a
    // malformed code never reaches the comparison.
    if (received.size() != given.size() * 2 ||
        sodium_hex2bin(given.data(), given.size(), received.data(), received.size(), nullptr,
                       &length, nullptr) != 0 ||
        length != given.size()) {
        return false;
    }
    const Code expected = code(secret, nonce, a);
    return sodium_memcmp(given.data(), expected.data(), given.size()) == 0;
}

} // namespace server
