#include "ScreenCatalogue.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "nearestPixel.h"

#include <algorithm>
#include <string>
#include <vector>

namespace screens {
namespace {

using core::ControlKind;

// The x passed for a centred control; it is ignored.
constexpr int kCentred = -1;
// lbls 1..4 are the player slots of the game room and the in-game screen.
constexpr std::int16_t kSlotCount = 4;

using messages::parseNumber;
using messages::splitFields;

void shiftButton(core::ControlPool& pool, std::int16_t index, int direction) {
    const core::Geometry g = pool.geometry(ControlKind::btns, index);
    const int left = nearestPixel(g.left + direction * (g.width / 1.9));
    pool.addButton(index, pool.text(ControlKind::btns, index), left, g.top, g.width, g.height,
                   false);
}

// btns 0 and 1 were centred on the same spot; each moves aside by its width / 1.9, which sets
// them side by side a few pixels apart, symmetric about the centre.
void spreadButtonPair(core::ControlPool& pool) {
    shiftButton(pool, 0, -1);
    shiftButton(pool, 1, +1);
}

// Fields: game, creator, players, slots, latency. An entry with fewer fields shows the missing
// ones empty and a player count that is not a whole number shows as written: the row stays,
// so row numbers keep matching the entries of gameList.
std::string lobbyRow(const std::string& entry) {
    std::vector<std::string> field = messages::entryFields(entry);
    if (field.size() < 5) {
        field.resize(5);
    }
    const auto players = parseNumber<std::int32_t>(field[2]);
    return field[0] + '\t' + field[1] + '\t' + (players ? std::to_string(*players) : field[2]) +
           '/' + field[3] + '\t' + field[4];
}

void fillLobby(core::ControlPool& pool, const std::vector<std::string>& gameList) {
    if (gameList.empty() || gameList.front().empty()) {
        return;
    }
    // The last element is what follows the final separator of the lobby message: never a game.
    for (std::size_t i = 0; i + 1 < gameList.size(); ++i) {
        pool.addRow(ControlKind::lists, 0, lobbyRow(gameList[i]));
    }
}

void fillSlots(core::ControlPool& pool, const core::Definitions& defs) {
    // Only lbls 1..4 are slots: a larger playerCount or a longer roster fills no other label.
    const auto filled =
        static_cast<std::int16_t>(std::clamp<std::int32_t>(defs.playerCount, 0, kSlotCount));
    for (std::int16_t slot = 1; slot <= filled; ++slot) {
        pool.setText(ControlKind::lbls, slot, std::string(messages::kEmptySlotName));
    }
    // The reply word comes first and an empty text after the final separator: neither is a
    // player.
    const std::vector<std::string> pieces = splitFields(defs.lastRoster, messages::fieldSeparator);
    for (std::int16_t slot = 1; slot + 1 < static_cast<int>(pieces.size()) && slot <= kSlotCount;
         ++slot) {
        const std::vector<std::string> part =
            messages::rosterParts(pieces[static_cast<std::size_t>(slot)]);
        // A piece without ":" is a name without a ready flag.
        const bool hasFlag = part.size() > 1;
        const auto flag = parseNumber<double>(part[0]);
        const bool ready = hasFlag && flag && *flag == 1.0;
        pool.setText(ControlKind::lbls, slot, hasFlag ? part[1] : part[0]);
        pool.setLabelColour(slot, ready ? core::colours::ready : core::colours::red);
    }
}

void connecting(core::ControlPool& pool) {
    pool.addLabel(0, "Connecting to server please wait...", kCentred, 154, true);
}

void serverChoice(core::ControlPool& pool) {
    pool.addLabel(0, "Please select a server", kCentred, 10, true);
    pool.addLabel(1, "Click here to join", kCentred, 290, true);
    pool.addList(0, kCentred, 56, 249, 210, true);
}

void welcome(core::ControlPool& pool) {
    pool.addLabel(0, "Welcome to the quorbel lobby.\r\nPlease login or create an account", kCentred,
                  24, true);
    pool.addButton(0, "Login", kCentred, 176, 100, 33, true);
    pool.addButton(1, "Create Account", kCentred, 176, 100, 33, true);
    spreadButtonPair(pool);
}

void credentialsForm(core::ControlPool& pool, const std::string& heading,
                     const std::string& action) {
    pool.addLabel(0, heading, kCentred, 24, true);
    pool.addLabel(1, "Username:", 264, 88, false);
    pool.addLabel(2, "Password:", 264, 112, false);
    pool.addTextBox(0, "", 336, 88, 145, 19, false, false);
    pool.addTextBox(1, "", 336, 112, 145, 19, false, true);
    pool.addButton(0, action, 384, 144, 100, 25, false);
}

void mainMenu(core::ControlPool& pool) {
    // The caller replaces the placeholder with the user's name at once.
    pool.addLabel(0, "Welcome ([User]) Please choose an option", kCentred, 24, true);
    pool.addButton(0, "Create a Game", kCentred, 176, 100, 25, true);
    pool.addButton(1, "Join the Lobby", kCentred, 176, 100, 25, true);
    spreadButtonPair(pool);
}

void gameCreation(core::ControlPool& pool) {
    pool.addLabel(0, "Please enter game information", kCentred, 12, true);
    pool.addLabel(1, "Game Name:", 244, 88, false);
    pool.addLabel(2, "Player Count:", 244, 112, false);
    pool.addTextBox(0, "", 336, 88, 145, 19, false, false);
    pool.addCombo(0, {"2 Players", "3 Players", "4 Players"}, 336, 112, 145, false);
    pool.addButton(0, "Create Game", 384, 144, 100, 25, false);
    pool.addButton(1, "Back", 280, 144, 100, 25, false);
}

void lobby(core::ControlPool& pool, const core::Definitions& defs) {
    constexpr int listLeft = 100;
    constexpr int playerLeft = 403;
    constexpr int slotsLeft = 503;
    constexpr int latencyLeft = 618;
    pool.addLabel(0, "Welcome to the lobby", 300, 12, true);
    pool.addLabel(1, "Game Name", 103, 40, false);
    pool.addLabel(2, "Player Name", playerLeft, 40, false);
    pool.addLabel(3, "Players", slotsLeft, 40, false);
    pool.addLabel(4, "Latency", latencyLeft, 40, false);
    pool.addButton(0, "Leave Lobby", kCentred, 280, 100, 25, true);
    // The fields after the first start under the last three headers.
    pool.setTabStops(0, {playerLeft - listLeft, slotsLeft - listLeft, latencyLeft - listLeft});
    pool.addList(0, listLeft, 60, 600, 220, false);
    fillLobby(pool, defs.gameList);
}

void gameRoom(core::ControlPool& pool) {
    pool.addLabel(0, "Welcome to the Game Room", kCentred, 12, true);
    for (std::int16_t slot = 1; slot <= kSlotCount; ++slot) {
        pool.addLabel(slot, "", 10, 45 + 15 * slot, false);
    }
    pool.addLabel(5,
                  "Instructions:\r\n\r\n1) Launch Quorbel\r\n2) Configure your controls\r\n"
                  "3) Click Network Game\r\n4) Type the address 127.0.0.1\r\n"
                  "5) Press OK to connect.",
                  kCentred, 84, true);
    pool.setLabelColour(5, core::colours::waiting);
    pool.addButton(0, "Start Game", kCentred, 244, 100, 25, true);
    pool.addButton(1, "Leave Game", kCentred, 273, 100, 25, true);
    // Offered by the game room once every player is ready.
    pool.setVisible(ControlKind::btns, 0, false);
    pool.setEnabled(ControlKind::btns, 0, false);
}

void inGame(core::ControlPool& pool, const core::Definitions& defs) {
    pool.addLabel(0, "QRB should be operational at this stage.", kCentred, 12, true);
    for (std::int16_t slot = 1; slot <= kSlotCount; ++slot) {
        pool.addLabel(slot, "", 10, 45 + 15 * slot, false);
    }
    fillSlots(pool, defs);
    pool.addLabel(5, "Enjoy your game, and have fun.", kCentred, 154, true);
    pool.setLabelColour(5, core::colours::ready);
}

} // namespace

void buildScreen(core::ControlPool& pool, const core::Definitions& defs, std::int32_t number) {
    switch (number) {
    case 1: connecting(pool); break;
    case 2: serverChoice(pool); break;
    case 3: welcome(pool); break;
    case 4: credentialsForm(pool, "Enter login information to proceed.", "Login"); break;
    case 5: credentialsForm(pool, "Create an account to quorbel lobby.", "Create Account"); break;
    case 6: mainMenu(pool); break;
    case 7: gameCreation(pool); break;
    case 8: lobby(pool, defs); break;
    case 9: gameRoom(pool); break;
    case 10: inGame(pool, defs); break;
    default: break; // 0 and any other number: the blank screen
    }
}

} // namespace screens
