/*
 * Writes and reads the texts that list open games and name one to join. An entry's fields are
 * joined by the entry-field separator, the entries by the entry separator behind the list prefix,
 * and reading cuts in the reverse order. So no separator may occur inside a field; only the game
 * name is cleaned here, the creator and join text must come without any.
 */
#include "LobbyList.h"

#include "JoinedList.h"
#include "Replies.h"

#include <algorithm>
#include <cctype>

namespace messages {

std::string joinText(int roomNumber) {
    const std::string digits = std::to_string(roomNumber);
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about "J" + std::string(...).
    std::string text(1, kJoinTextMark);
    // Room 42 gives two digits, so 7 - 1 - 2 = 4 zeros are added and the text is "J000042". The
    // count is unsigned, so more than six digits would wrap it.
    text.append(kJoinTextLength - 1 - digits.size(), '0');
    text += digits;
    return text;
}

bool isJoinText(std::string_view text) {
    return text.size() == kJoinTextLength && text[0] == kJoinTextMark &&
           std::all_of(text.begin() + 1, text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

std::string listedName(std::string name) {
    // Replaced rather than removed, so the length stays: "a.b|c" is listed as "a_b_c".
    std::replace_if(
        name.begin(), name.end(),
        [](char c) {
            return c == fieldSeparator || c == entrySeparator || c == entryFieldSeparator;
        },
        '_');
    return name;
}

std::string lobbyEntry(const LobbyEntry& e) {
    return listedName(e.gameName) + entryFieldSeparator + e.creator + entryFieldSeparator +
           std::to_string(e.players) + entryFieldSeparator + std::to_string(e.slotCount) +
           entryFieldSeparator + std::to_string(e.latency) + entryFieldSeparator + e.joinText;
}

std::string lobbyList(const std::vector<std::string>& entries) {
    return joinedList(std::string(reply::lobbyListPrefix), entries, entrySeparator);
}

std::string lobbyList(const std::vector<std::string>& entries, std::size_t maxBytes) {
    return joinedList(std::string(reply::lobbyListPrefix), entries, entrySeparator, maxBytes);
}

bool isLobbyList(std::string_view message) {
    return message.starts_with(reply::lobbyListPrefix);
}

std::vector<std::string> lobbyEntries(const Fields& fields) {
    return splitFields(field(fields, 2), entrySeparator);
}

Fields entryFields(std::string_view entry) {
    return splitFields(entry, entryFieldSeparator);
}

} // namespace messages
