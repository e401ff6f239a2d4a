// The box a server's reply shows. While a box is open further messages are handled; one that
// would open another box while a reply's box is still open shows none, so a server that keeps
// refusing cannot stack boxes inside each other (and nested event loops on the stack) without
// bound. What the handler does besides the box still happens.
#pragma once

#include "Lobby.h"

#include <string>

namespace protocol {

void replyBox(core::Lobby& lobby, const std::string& text);

} // namespace protocol
