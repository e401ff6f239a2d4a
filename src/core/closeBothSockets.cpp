/*
 * Closes each socket that exists; a null one is skipped.
 */
#include "closeBothSockets.h"

namespace core {

void closeBothSockets(Lobby& lobby) {
    if (lobby.sMaster) {
        lobby.sMaster->CloseSck();
    }
    if (lobby.sQRB) {
        lobby.sQRB->CloseSck();
    }
}

} // namespace core
