// One game server of the server choice.
#pragma once

#include <cstdint>
#include <string>

namespace core {

struct ServerEntry {
    std::string name;
    std::string host;
    std::int32_t latency = 0;
    bool valid = false;
};

} // namespace core
