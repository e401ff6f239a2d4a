/*
 * Pipes the rules into nft's standard input; pclose waits for the exit status, so on true they are
 * already loaded.
 */
#include "Nftables.h"

#include <cstdio>

namespace support {

bool nft(const std::string& rules) {
    FILE* nft = ::popen("nft -f - 2>&1", "w");
    if (nft == nullptr) {
        return false;
    }
    std::fputs(rules.c_str(), nft);
    return ::pclose(nft) == 0;
}

} // namespace support
