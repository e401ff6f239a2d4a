#include "logic/accounts/Wipe.h"

#include <string.h>

namespace server {

void wipe(void* bytes, std::size_t size) {
    if (size > 0) {
        ::explicit_bzero(bytes, size);
    }
}

void wipe(std::string& text) {
    // Growing within the capacity reaches what lies past the end without reallocating.
    text.resize(text.capacity());
    wipe(text.data(), text.size());
    text.clear();
}

[[gnu::noinline]] void wipeStackBelow() {
    char area[32 * 1024];
    ::explicit_bzero(area, sizeof area);
    // The area is used: no compiler may drop it.
    asm volatile("" : : "r"(area) : "memory");
}

} // namespace server
