// The lobby list: "ok,1," then entries "game.creator.players.slots.latency.join" each followed
// by "|"; and the join text that names a game in it and that the client sends back to join.
#pragma once

#include "Fields.h"
#include "Separators.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace messages {

// "J" and six digits: a first byte no other client message has, and no separator in it.
inline constexpr char kJoinTextMark = 'J';
inline constexpr std::size_t kJoinTextLength = 7;
// The room number is written in the six digits (it must be below 1000000).
std::string joinText(int roomNumber);
bool isJoinText(std::string_view text);

struct LobbyEntry {
    std::string gameName;
    std::string creator;
    int players = 0;
    int slotCount = 0;
    int latency = 0;
    std::string joinText;
};
// Entries are cut at ",", "|" and ".": a game name keeps none of them when listed.
std::string listedName(std::string name);
std::string lobbyEntry(const LobbyEntry& entry);
// Entries already written by lobbyEntry; an empty list is still a list.
std::string lobbyList(const std::vector<std::string>& entries);
// The same with as many entries, in their order, as fit in maxBytes.
std::string lobbyList(const std::vector<std::string>& entries, std::size_t maxBytes);

bool isLobbyList(std::string_view message);
// Field 2 of a lobby list (cut at ",") cut into its entries; the last is what follows the final
// "|", never a game. Fails with FieldError without field 2.
std::vector<std::string> lobbyEntries(const Fields& fields);
// One entry's fields, numbered as in entryField.
Fields entryFields(std::string_view entry);
namespace entryField {
inline constexpr std::size_t gameName = 0;
inline constexpr std::size_t creator = 1;
inline constexpr std::size_t players = 2;
inline constexpr std::size_t slotCount = 3;
inline constexpr std::size_t latency = 4;
inline constexpr std::size_t joinText = 5;
} // namespace entryField

} // namespace messages
