/*
 * Overwrites the raw bytes and password of a dying message when its kind may carry a password.
 */
#include "logic/wire/ClientMessage.h"

#include "logic/accounts/Wipe.h"

namespace server {

ClientMessage::~ClientMessage() {
    if (kind == ClientMessageKind::loginRequest || kind == ClientMessageKind::accountRequest ||
        kind == ClientMessageKind::invalid) {
        wipe(bytes);
        wipe(password);
    }
}

} // namespace server
