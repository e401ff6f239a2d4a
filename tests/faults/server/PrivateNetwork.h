// A network namespace of the test's own, where loopback's packets can be dropped with nftables
// rules without touching anyone else's.
#pragma once

#include <string>

namespace faults {

// Moves the process into a new network namespace with loopback up; empty when done, else why
// not.
std::string enterPrivateNetwork();
// Loads nftables rules (nft's own syntax); false when nft refused or is missing.
bool nft(const std::string& rules);

} // namespace faults
