// Parameters of the socket object's Error event; Description and CancelDisplay may be
// changed by the handler.
#pragma once

#include <cstdint>
#include <string>

namespace net {

struct ErrorEventArgs {
    std::int16_t Number = 0;
    std::string Description;
    std::int32_t sCode = 0;
    std::string Source;
    std::string HelpFile;
    std::int32_t HelpContext = 0;
    bool CancelDisplay = true;
};

} // namespace net
