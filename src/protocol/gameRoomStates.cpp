#include "gameRoomStates.h"

#include "Fields.h"
#include "MessageCatalogue.h"
#include "gameListener.h"
#include "roster.h"

namespace protocol {

namespace {

using core::ControlKind;
namespace reply = messages::reply;

constexpr std::int16_t kStatusLine = 5;
constexpr int kStatusTop = 154;

// Centred at its own width whatever its place before.
void showStatus(core::Lobby& lobby, const std::string& text, core::Colour colour) {
    lobby.frame.addLabel(kStatusLine, text, -1, kStatusTop, true);
    lobby.frame.setLabelColour(kStatusLine, colour);
}

void offerStart(core::Lobby& lobby, bool offered) {
    lobby.frame.setVisible(ControlKind::btns, 0, offered);
    lobby.frame.setEnabled(ControlKind::btns, 0, offered);
}

} // namespace

std::string gameStartNotice() {
    return messages::gameStartNotice();
}

void gameRoomMessage(core::Lobby& lobby, const std::string& message) {
    const messages::Fields fields = messages::splitFields(message, messages::fieldSeparator);
    const std::string& word = fields[0];
    if (word == reply::ok) {
        lobby.lastRoster = message;
        showRoster(lobby, fields, false);
    } else if (word == reply::allReady) {
        showStatus(lobby, kEveryoneReadyText, core::colours::ready);
        offerStart(lobby, true);
    } else if (word == reply::notReady) {
        showStatus(lobby, kGetReadyText, core::colours::waiting);
        offerStart(lobby, false);
    } else if (word == reply::start) {
        lobby.currentState = core::state::inGame;
        // The last game's disagreement is not this one's.
        lobby.window.setTitle(lobby.constants.windowTitle);
        lobby.frame.drawScreen(10, lobby);
        if (lobby.sQRB && lobby.sQRB->state() == net::sckConnected) {
            lobby.sQRB->SendData(net::Variant(gameStartNotice()));
        } else {
            // No game to play it: the game is over for this player, as when a game leaves.
            gamelink::gameGone(lobby);
        }
    }
}

} // namespace protocol
