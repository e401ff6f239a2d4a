// Packet filter rules for a test inside its own network namespace, where dropping loopback's
// packets touches no one else.
#pragma once

#include <string>

namespace support {

// Loads rules in nft's own syntax; false when nft refused them or is missing.
bool nft(const std::string& rules);

} // namespace support
