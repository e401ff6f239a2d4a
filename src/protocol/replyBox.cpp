#include "replyBox.h"

namespace protocol {

void replyBox(core::Lobby& lobby, const std::string& text) {
    if (lobby.replyBoxOpen) {
        return;
    }
    lobby.replyBoxOpen = true;
    try {
        lobby.window.messageBox(text);
    } catch (...) {
        lobby.replyBoxOpen = false;
        throw;
    }
    lobby.replyBoxOpen = false;
}

} // namespace protocol
