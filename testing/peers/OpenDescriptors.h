// How many descriptors the process holds, for checks that nothing leaks.
#pragma once

namespace support {

int OpenDescriptorCount();

} // namespace support
