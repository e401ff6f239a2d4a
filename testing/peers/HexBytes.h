// Bytes as hex pairs, for readable failures.
#pragma once

#include <string>

namespace support {

std::string hexBytes(const std::string& bytes);

} // namespace support
