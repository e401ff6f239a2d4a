// A list as both of its kinds are written: a head, then entries each followed by a separator,
// as many as fit in maxBytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace messages {

inline std::string joinedList(std::string head, const std::vector<std::string>& entries,
                              char separator, std::size_t maxBytes = std::string::npos) {
    for (const std::string& entry : entries) {
        if (head.size() + entry.size() + 1 > maxBytes) {
            break;
        }
        head += entry;
        head += separator;
    }
    return head;
}

} // namespace messages
