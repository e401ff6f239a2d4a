// The cores this process may run on, and pinning the calling thread to some of them, so that a
// benchmark can give the program under test its cores and keep its own load off them.
#pragma once

#include <string>
#include <vector>

namespace bench {

// The cores of the calling thread's affinity mask, lowest first.
std::vector<int> allowedCores();
// Pins the calling thread (and whatever it starts from now on) to these cores; false if the
// kernel refused.
bool pinThread(const std::vector<int>& cores);
// "0-3", "4,6" ...: for the output.
std::string coreList(const std::vector<int>& cores);

} // namespace bench
