/*
 * Plays the lobby conversation from both ends, sending as one client and checking what each should
 * then receive. The first reply that differs ends the script and is returned, so a caller's
 * assertion shows the step that failed. Relaying a frame needs a game that has been started on the
 * same two clients.
 */
#include "TwoPlayerGame.h"

namespace servertest {

::testing::AssertionResult startTwoPlayerGame(LobbyClient& creator, const std::string& creatorName,
                                              LobbyClient& joiner, const std::string& joinerName,
                                              const std::string& game) {
    const std::string both = "ok,1:" + creatorName + ":0,1:" + joinerName + ":0,";
    if (auto r = openRoom(creator, game, 2); !r) {
        return r;
    }
    if (auto r = joinSeenBy(joiner, game + ".", {game + "." + creatorName + ".1.2"},
                            {&creator, &joiner}, both);
        !r) {
        return r;
    }
    // Each client's notice is answered to both, so both lists are read before the next one sends;
    // an unread list would be taken for the following reply. The pattern accepts either flag for
    // either player.
    for (LobbyClient* ready : {&creator, &joiner}) {
        ready->send(kGameConnected);
        for (LobbyClient* c : {&creator, &joiner}) {
            if (auto r = c->expectMatch("ok(,1:[A-Za-z0-9]+:[01]){2},"); !r) {
                return r;
            }
        }
    }
    if (auto r = creator.expect("allready"); !r) {
        return r;
    }
    creator.send(kStart);
    for (LobbyClient* c : {&creator, &joiner}) {
        if (auto r = c->expect("start"); !r) {
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult relayOneFrame(LobbyClient& creator, LobbyClient& joiner) {
    // Both units go out before anything is read, because the expected packet opens with the first
    // byte of each, 05 and 06.
    creator.send("\x05\x0B\xFF\x0E");
    joiner.send("\x06\x0B\xFF\x0E");
    for (LobbyClient* c : {&creator, &joiner}) {
        if (auto r = c->expect("\x05\x06\xFF\xFF\x0B\xFF\x01"); !r) {
            return r;
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace servertest
