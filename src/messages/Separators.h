// Separators of fields, lobby entries, entry fields and server or roster parts.
#pragma once

namespace messages {

inline constexpr char fieldSeparator = ',';
inline constexpr char entrySeparator = '|';
inline constexpr char entryFieldSeparator = '.';
inline constexpr char partSeparator = ':';

} // namespace messages
