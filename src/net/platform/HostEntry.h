// Host entries written into a caller's memory area, as name look-ups deliver them.
#pragma once

#include "WinsockTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace ws::detail {

struct HostAnswer {
    int error = 0; // Winsock number, 0 when found
    std::string name;
    std::vector<std::uint32_t> addresses; // IPv4, network order
};

// Resolves name to its IPv4 addresses (blocking); the machine's own name to its interfaces'.
HostAnswer ResolveName(const std::string& name);

// Writes the entry (name, no aliases, type 2 and length 4, null-terminated address list)
// into area; addresses that do not fit are left out. Returns the bytes used, or 0 when not
// even one address fits.
int WriteHostEntry(const HostAnswer& answer, char* area, int areaLen);

} // namespace ws::detail
