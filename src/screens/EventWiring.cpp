/*
 * Connects the two sockets and the frame to the functions that handle their events. Data from
 * sMaster goes to the protocol handlers, sQRB events go to the game link, and clicks and key
 * presses go to the screen handlers. Each callback keeps a reference to the same lobby, which must
 * outlive them.
 */
#include "EventWiring.h"

#include "PacketHandler.h"
#include "gameListener.h"
#include "masterLink.h"
#include "serverChoice.h"
#include "userActions.h"

namespace screens {

// Both sockets must exist before this call, as they are dereferenced without a test. The callbacks
// belong to the socket objects, so a replacement socket has none until this runs again.
void attachEvents(core::Lobby& lobby) {
    net::CEventSocket& sMaster = *lobby.sMaster;
    sMaster.onConnect = [&lobby] { core::sMaster_Connect(lobby); };
    // The arguments are passed by reference, so the handler works on the caller's own object.
    sMaster.onError = [&lobby](net::ErrorEventArgs& args) { core::sMaster_Error(lobby, args); };
    sMaster.onDataArrival = [&lobby](std::int32_t bytesTotal) {
        protocol::sMaster_DataArrival(lobby, bytesTotal);
    };
    sMaster.onCloseSck = [&lobby] { core::sMaster_CloseSck(lobby); };

    net::CEventSocket& sQRB = *lobby.sQRB;
    sQRB.onConnectionRequest = [&lobby](std::int32_t requestID) {
        gamelink::sQRB_ConnectionRequest(lobby, requestID);
    };
    sQRB.onCloseSck = [&lobby] { gamelink::sQRB_CloseSck(lobby); };
    sQRB.onError = [&lobby](net::ErrorEventArgs& args) { gamelink::sQRB_Error(lobby, args); };
    sQRB.onDataArrival = [&lobby](std::int32_t bytesTotal) {
        gamelink::sQRB_DataArrival(lobby, bytesTotal);
    };

    lobby.frame.onClick = [&lobby](core::ControlKind kind, std::int16_t index) {
        switch (kind) {
        case core::ControlKind::btns: btns_Click(lobby, index); break;
        case core::ControlKind::lbls: lbls_Click(lobby, index); break;
        case core::ControlKind::lists: lists_Click(lobby, index); break;
        // Clicks on other kinds of control, such as text boxes, are ignored.
        default: break;
        }
    };
    lobby.frame.onKeyPress = [&lobby](std::int16_t index, std::int16_t keyAscii) {
        txts_KeyPress(lobby, index, keyAscii);
    };
}

} // namespace screens
