/*
 * Shows reply text through the window's once-only box, under one shared nesting key.
 */
#include "replyBox.h"

namespace protocol {

void replyBox(core::Lobby& lobby, const std::string& text) {
    lobby.window.messageBoxOnce(core::Nesting::replyBox, text);
}

} // namespace protocol
