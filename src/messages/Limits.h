// The numbers both sides hold each other to: the program version the servers speak, what a name
// or password may be, how long a game name may be, how many play in one game and how long a
// server's message may be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace messages {

namespace version {
inline constexpr std::uint8_t major = 0;
inline constexpr std::uint8_t minor = 1;
inline constexpr std::uint8_t revision = 4;
} // namespace version

// A user name or password: at most this many ASCII letters and digits.
inline constexpr std::size_t kMaxCredential = 15;
bool isCredentialCharacter(unsigned char c);
bool validCredential(std::string_view text);

inline constexpr std::size_t kMaxGameName = 31;
// The longest message a server sends: one that fits in one segment of a common link arrives in
// one piece, and the client takes each arrival as one message. Lists are cut to fit.
inline constexpr std::size_t kMaxServerMessage = 1400;
inline constexpr int kMinSlots = 2;
inline constexpr int kSlots = 4;

} // namespace messages
