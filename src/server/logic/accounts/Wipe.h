// Overwriting what held a password, in a way the compiler may not leave out because the memory
// is not read again.
#pragma once

#include <cstddef>
#include <string>

namespace server {

void wipe(void* bytes, std::size_t size);
// Every byte the string has memory for, also past its end; it is left empty.
void wipe(std::string& text);
// The stack below the caller's frame, as deep as the handling of a message reaches: what the
// compiler's code left there (spilled registers, copies in dead frames) goes too.
void wipeStackBelow();

} // namespace server
