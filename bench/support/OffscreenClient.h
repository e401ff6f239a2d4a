// The real window for a benchmark: its links on loopback, shown, with every message box closed
// as it opens, since nobody is there to click it.
#pragma once

#include "Form1.h"

#include <cstdint>
#include <optional>

namespace bench {

// Unless the caller chose a platform: no display is needed and none is touched.
void useOffscreenPlatform();

// The master on 127.0.0.1:serverPort; the game listener on gamePort, or the default.
core::Constants loopbackConstants(std::uint16_t serverPort,
                                  std::optional<std::uint16_t> gamePort = std::nullopt);

class OffscreenClient {
public:
    explicit OffscreenClient(const core::Constants& constants);

    ui::Form1& form() { return form_; }
    core::Lobby& lobby() { return form_.lobby(); }
    int boxesClosed() const { return boxes_; }
    // A line on stderr if any box was closed unseen: its text never made the figures.
    void reportBoxes(const char* program) const;

private:
    ui::Form1 form_;
    int boxes_ = 0;
};

} // namespace bench
