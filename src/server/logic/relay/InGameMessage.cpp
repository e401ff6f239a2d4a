/*
 * Turns a message into a call on the target; only invalid bytes give a reason to close, and other
 * kinds are dropped without a reply.
 */
#include "logic/relay/InGameMessage.h"

namespace server {

std::optional<std::string> dispatchInGame(InGameTarget& target, SessionId player,
                                          const ClientMessage& m) {
    using K = ClientMessageKind;
    switch (m.kind) {
    case K::relayUp: target.relayUp(player, m.bytes); break;
    case K::gameClosed:
    case K::leaveGame: target.leaveGame(player); break;
    case K::invalid: return "protocol error";
    default: break;
    }
    return std::nullopt;
}

} // namespace server
