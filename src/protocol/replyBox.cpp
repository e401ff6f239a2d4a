#include "replyBox.h"

#include "FlagScope.h"

namespace protocol {

void replyBox(core::Lobby& lobby, const std::string& text) {
    if (lobby.replyBoxOpen) {
        return;
    }
    core::FlagScope open(lobby.replyBoxOpen);
    lobby.window.messageBox(text);
}

} // namespace protocol
