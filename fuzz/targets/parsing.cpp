// The text the servers send, cut and shown: field splitting and number reading, a roster on
// the game room's slots, a lobby list on screen 8 and the pick of one of its games, and the
// last roster on the in-game screen 10. Input: byte 0 chooses the slot count (low three bits),
// whether the user's name is in the roster and the row picked (high bits); the rest is a
// message.

#include "Fields.h"
#include "FuzzCheck.h"
#include "MessageCatalogue.h"
#include "RecordingPool.h"
#include "ScriptedWindow.h"
#include "roster.h"
#include "userActions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using core::ControlKind;

void checkSplit(const std::string& text, char separator) {
    const messages::Fields pieces = messages::splitFields(text, separator);
    FUZZ_CHECK(pieces.size() ==
               static_cast<std::size_t>(std::count(text.begin(), text.end(), separator)) + 1);
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        joined += (i == 0 ? "" : std::string(1, separator)) + pieces[i];
    }
    FUZZ_CHECK(joined == text);
    // Reading past the last field fails as designed, never otherwise.
    bool threw = false;
    try {
        messages::field(pieces, pieces.size());
    } catch (const messages::FieldError&) {
        threw = true;
    }
    FUZZ_CHECK(threw);
}

// withFieldReads: also through the field readers, which throw; throwing is slow under the
// sanitizers, so only a few pieces of each input take that road.
void checkNumbers(const std::string& text, bool withFieldReads) {
    const std::string_view trimmed = messages::trimSpaces(text);
    FUZZ_CHECK(trimmed.empty() || (trimmed.front() != ' ' && trimmed.back() != ' '));
    FUZZ_CHECK(text.find(trimmed) != std::string::npos);
    if (const auto n = messages::parseNumber<std::int32_t>(text)) {
        // A whole number reads back the same from its own decimal form.
        FUZZ_CHECK(messages::parseNumber<std::int32_t>(std::to_string(*n)) == n);
        FUZZ_CHECK(messages::parseNumber<double>(text).has_value());
    }
    if (!withFieldReads) {
        return;
    }
    const messages::Fields one{text};
    try {
        const std::int32_t n = messages::numberField(one, 0);
        FUZZ_CHECK(messages::parseNumber<std::int32_t>(text) == n);
    } catch (const messages::FieldError&) {
        FUZZ_CHECK(!messages::parseNumber<std::int32_t>(text));
    }
    try {
        messages::realField(one, 0);
    } catch (const messages::FieldError&) {
        FUZZ_CHECK(!messages::parseNumber<double>(text));
    }
}

struct Screens {
    support::ScriptedWindow window{"Quorbel Lobby", support::ScriptedWindow::Time::leaping};
    fuzz::RecordingPool pool;
    core::Lobby lobby{pool, window};
};

void checkRoster(Screens& s, const std::string& message) {
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    s.pool.drawScreen(9, s.lobby);
    try {
        protocol::showRoster(s.lobby, fields, true);
    } catch (const messages::FieldError&) {
        // A slot without a numeric ready flag stops the update there.
    }
    FUZZ_CHECK(s.lobby.mySlot >= 0 && s.lobby.mySlot <= protocol::kSlotLabels);
    FUZZ_CHECK(s.lobby.mySlot < static_cast<std::int32_t>(fields.size()) - 1 ||
               s.lobby.mySlot == 0);

    s.lobby.lastRoster = message;
    s.pool.drawScreen(10, s.lobby);
}

void checkLobbyList(Screens& s, const std::string& message, unsigned pick) {
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    if (!messages::isLobbyList(message)) {
        return;
    }
    s.lobby.gameList = messages::splitFields(messages::field(fields, 2), messages::entrySeparator);
    s.pool.drawScreen(8, s.lobby);
    const std::vector<std::string> rows = s.pool.rows(ControlKind::lists, 0);
    const std::vector<std::string>& games = s.lobby.gameList;
    // The text after the last "|" is no game, and an empty first entry means none at all.
    FUZZ_CHECK(rows.size() == (games.front().empty() ? 0 : games.size() - 1));

    s.lobby.currentState = core::state::lobby;
    s.lobby.playerCount = -7;
    s.pool.setSelectedRow(ControlKind::lists, 0, static_cast<std::int32_t>(pick % 4));
    screens::lists_Click(s.lobby, 0);
    const std::int32_t row = s.pool.selectedRow(ControlKind::lists, 0);
    if (row < 0) {
        FUZZ_CHECK(s.window.boxes.size() == 1);
        FUZZ_CHECK(s.lobby.playerCount == -7);
        return;
    }
    const messages::Fields entry = messages::splitFields(games[static_cast<std::size_t>(row)], '.');
    const auto slots =
        entry.size() >= 6 ? messages::parseNumber<std::int32_t>(entry[3]) : std::nullopt;
    FUZZ_CHECK(s.lobby.playerCount == slots.value_or(-7));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::string message(reinterpret_cast<const char*>(data) + 1, size - 1);
    for (const char separator : {',', '|', '.', ':'}) {
        checkSplit(message, separator);
    }
    checkNumbers(message, true);
    const messages::Fields pieces = messages::splitFields(message, ',');
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        checkNumbers(pieces[i], i < 4);
    }

    Screens s;
    s.lobby.playerCount = static_cast<std::int32_t>(data[0] & 7) - 1;
    s.lobby.userName = (data[0] & 8) != 0 ? "ann" : "";
    checkRoster(s, message);
    checkLobbyList(s, message, data[0] >> 4);
    return 0;
}
