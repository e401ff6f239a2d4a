/*
 * Applies and undoes the escape on running-game traffic in both directions, and builds the start
 * notice.
 */
#include "Relay.h"

namespace messages {

std::string relayUp(std::string_view fourBytes) {
    return escaped(std::string(fourBytes));
}

std::string readRelayUnit(std::string_view unit) {
    return unescaped(std::string(unit));
}

std::string relayDown(std::string frame) {
    return escaped(std::move(frame));
}

std::string readRelayDown(std::string message) {
    return unescaped(std::move(message));
}

std::string gameStartNotice() {
    std::string notice(kGameStartNoticeText);
    // The text constant's length excludes a terminator, so it is added as a real byte: 13
    // characters become 14.
    notice += '\0';
    return notice;
}

} // namespace messages
