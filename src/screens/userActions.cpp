#include "userActions.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "mainMenu.h"
#include "masterLink.h"
#include "validateField.h"

#include <string>

namespace screens {

namespace {

using core::ControlKind;
namespace state = core::state;

using messages::kMaxGameName;
using messages::kMinSlots;
constexpr std::int32_t kMaxSlots = messages::kSlots;
constexpr std::int16_t kEnter = 13;

template <class Step> void step(Step&& run) {
    try {
        run();
    } catch (...) {
        // Abandoned without a word; the handler goes on.
    }
}

void send(core::Lobby& lobby, const net::Variant& message) {
    // What the server says from now on answers this.
    lobby.framesMayFollow = false;
    if (lobby.sMaster) {
        lobby.sMaster->SendData(message);
    }
}

// Login and account creation share the form and its checks. A refused account form goes back
// to the choice between the two.
void submitCredentials(core::Lobby& lobby, bool newAccount) {
    lobby.userName = lobby.frame.text(ControlKind::txts, 0);
    lobby.password = lobby.frame.text(ControlKind::txts, 1);
    for (const auto& [value, prefix] : {std::pair{&lobby.userName, kUserNamePrefix},
                                        std::pair{&lobby.password, kPasswordPrefix}}) {
        const FieldCheck check = validateField(*value);
        if (!check.acceptable) {
            lobby.window.messageBox(prefix + check.message);
            if (newAccount) {
                lobby.frame.drawScreen(3, lobby);
            }
            return;
        }
    }
    step([&] {
        send(lobby, newAccount ? messages::accountRequest(lobby.userName, lobby.password)
                               : messages::loginRequest(lobby.userName, lobby.password));
    });
}

void createGame(core::Lobby& lobby) {
    lobby.playerCount = lobby.frame.selectedRow(ControlKind::cbos, 0) + kMinSlots;
    const std::string name = lobby.frame.text(ControlKind::txts, 0);
    // No character of the name is examined: separators are allowed.
    if (name.empty() || name.size() > kMaxGameName || lobby.playerCount < kMinSlots ||
        lobby.playerCount > kMaxSlots) {
        lobby.window.messageBox(kInvalidGameNameText);
        return;
    }
    lobby.gameName = name;
    step([&] { send(lobby, messages::createGameRequest(lobby.gameName, lobby.playerCount)); });
}

} // namespace

void btns_Click(core::Lobby& lobby, std::int16_t index) {
    // Only buttons 0 and 1 act; the pair is read as screen and button, 90 for screen 9 button 0.
    if (index != 0 && index != 1) {
        return;
    }
    switch (lobby.frame.currentScreen() * 10 + index) {
    case 30: step([&] { lobby.frame.drawScreen(4, lobby); }); break;
    case 31: step([&] { lobby.frame.drawScreen(5, lobby); }); break;
    case 40: step([&] { submitCredentials(lobby, false); }); break;
    case 50: step([&] { submitCredentials(lobby, true); }); break;
    case 60:
        lobby.currentState = state::creatingGame;
        step([&] { lobby.frame.drawScreen(7, lobby); });
        break;
    case 61: step([&] { send(lobby, messages::lobbyRequest()); }); break;
    case 70: step([&] { createGame(lobby); }); break;
    case 71:
        step([&] { core::drawMainMenu(lobby); });
        lobby.currentState = state::mainMenu;
        break;
    case 80:
        // The menu is drawn before the leave notice goes out.
        step([&] { core::drawMainMenu(lobby); });
        lobby.currentState = state::mainMenu;
        step([&] { send(lobby, net::Variant(messages::leaveLobby)); });
        break;
    case 90:
        if (lobby.currentState == state::gameRoom) {
            step([&] { send(lobby, messages::startGameRequest()); });
        }
        break;
    case 91: {
        // The leave notice goes out before the menu is drawn. A send that met a link already
        // broken has shown the server choice by now: a menu over it would be dead.
        const std::int32_t before = lobby.currentState;
        step([&] { send(lobby, net::Variant(messages::leaveGame)); });
        if (lobby.currentState != before) {
            break;
        }
        lobby.currentState = state::mainMenu;
        step([&] { core::drawMainMenu(lobby); });
        break;
    }
    default: break;
    }
}

void lbls_Click(core::Lobby& lobby, std::int16_t index) {
    if (lobby.frame.currentScreen() != 2 || index != 1) {
        return;
    }
    const std::int32_t row = lobby.frame.selectedRow(ControlKind::lists, 0);
    if (row < 0 || row >= core::kServerTableSize) {
        lobby.window.messageBox(kSelectServerText, true);
        return;
    }
    // A second click cannot start a second join.
    lobby.frame.setEnabled(ControlKind::lbls, 1, false);
    lobby.chosenServer = row;
    if (lobby.sMaster) {
        lobby.sMaster->CloseSck();
    }
    lobby.currentState = state::connecting;
    core::connectOrFail(lobby, lobby.servers[static_cast<std::size_t>(row)].host);
}

void lists_Click(core::Lobby& lobby, std::int16_t /*index*/) {
    if (lobby.currentState != state::lobby) {
        return;
    }
    const std::int32_t row = lobby.frame.selectedRow(ControlKind::lists, 0);
    const auto rows = static_cast<std::int32_t>(lobby.frame.rows(ControlKind::lists, 0).size());
    if (row < 0 || row > rows - 1) {
        lobby.window.messageBox(kInvalidSelectionText);
        return;
    }
    if (static_cast<std::size_t>(row) >= lobby.gameList.size()) {
        return;
    }
    try {
        const messages::Fields fields =
            messages::entryFields(lobby.gameList[static_cast<std::size_t>(row)]);
        const std::int32_t slots = messages::numberField(fields, messages::entryField::slotCount);
        const std::string& joinText = messages::field(fields, messages::entryField::joinText);
        lobby.playerCount = slots;
        send(lobby, messages::joinGameRequest(joinText));
    } catch (const messages::FieldError&) {
        // An entry too short or without a slot count is ignored whole: nothing changes.
    } catch (const net::SocketError&) {
        // No link to the server: the click is lost.
    }
}

void txts_KeyPress(core::Lobby& lobby, std::int16_t /*index*/, std::int16_t keyAscii) {
    const std::int32_t screen = lobby.frame.currentScreen();
    if (keyAscii == kEnter && (screen == 4 || screen == 5 || screen == 7)) {
        btns_Click(lobby, 0);
    }
}

} // namespace screens
