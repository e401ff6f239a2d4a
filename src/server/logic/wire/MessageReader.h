// Turns the bytes of one connection into client messages. Clients write each message in one
// send but the stream may merge or split them, so messages are cut by their own shape: fixed
// lengths, or a 00 terminator for the ones that carry text. In a running game the stream is
// four-byte relay units, except for the single 08 a client sends when its game leaves.
#pragma once

#include "logic/wire/ClientMessage.h"
#include "logic/wire/WipedBuffer.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A text message longer than this is no client's: the connection is dropped.
inline constexpr std::size_t kMaxTextMessage = 256;

class MessageReader {
public:
    // Bytes of one read. inGame: the sender's game is running.
    std::vector<ClientMessage> feed(std::string_view bytes, bool inGame);
    // Bytes kept for a message not yet complete.
    std::size_t pending() const { return buffer_.size(); }
    // In a running game, a single 08 left after whole units: the game's leaving notice, unless
    // the rest of a unit that begins with 08 follows. The caller waits a little for more bytes
    // and, when none came, calls settle().
    bool holdsLoneGameClosed() const;
    // Nothing followed the lone 08: it is the game's leaving notice.
    std::vector<ClientMessage> settle();
    // All the memory the reader keeps bytes in, for tests that no password stays there.
    std::string_view storage() const { return buffer_.storage(); }

private:
    // One message from the front of the buffer, or false when more bytes are needed.
    bool next(ClientMessage& out);

    WipedBuffer buffer_;
    bool inGame_ = false; // as of the last read
};

} // namespace server
