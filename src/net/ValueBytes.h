// The byte forms of values on the wire: little-endian numbers, one byte per character.
#pragma once

#include "Variant.h"

#include <cstddef>
#include <optional>
#include <string>

namespace net {

// The bytes SendData puts on the wire for v; nullopt for kinds that cannot be sent.
std::optional<std::string> ValueToBytes(const Variant& v);

// Bytes taken by a value of a fixed-size kind; 0 for every other kind.
std::size_t FixedKindSize(Kind kind);

// The value of a fixed-size kind read from its bytes (FixedKindSize(kind) of them).
Variant ValueFromBytes(Kind kind, const char* bytes);

} // namespace net
