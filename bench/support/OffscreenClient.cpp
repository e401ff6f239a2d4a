/*
 * Sets up the real window to run unattended: the platform choice, the loopback settings, and a
 * hook that accepts and counts dialogs.
 */
#include "OffscreenClient.h"

#include <QDialog>
#include <QWidget>
#include <QtGlobal>

#include <cstdio>

namespace bench {

void useOffscreenPlatform() {
    // Has to run before the application object is made, which is when Qt reads the variable. An
    // empty value counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
}

core::Constants loopbackConstants(std::uint16_t serverPort, std::optional<std::uint16_t> gamePort) {
    core::Constants constants;
    constants.masterHost = "127.0.0.1";
    constants.serverPort = serverPort;
    if (gamePort) {
        constants.localGamePort = *gamePort;
    }
    return constants;
}

OffscreenClient::OffscreenClient(const core::Constants& constants) : form_(constants) {
    // A box would wait for a click that never comes: close it and count it.
    form_.facilities().onBoxShown = [this](QWidget& box) {
        ++boxes_;
        // A box that is no QDialog is only counted.
        if (auto* dialog = qobject_cast<QDialog*>(&box)) {
            dialog->accept();
        }
    };
    // Shown once the hook is in place, so a box opened while showing is caught as well.
    form_.show();
}

void OffscreenClient::reportBoxes(const char* program) const {
    if (boxes_ > 0) {
        std::fprintf(stderr, "%s: %d message box(es) closed unseen\n", program, boxes_);
    }
}

} // namespace bench
