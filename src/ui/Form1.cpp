/*
 * Ties the window to the client's life: construction builds the widgets and the lobby and runs the
 * load step, a close event runs the unload step, and destruction runs the terminate step.
 * Exceptions from these three steps stop here, so neither Qt nor the destructor sees them.
 */
#include "Form1.h"

#include "EventWiring.h"
#include "modEventSocket.h"
#include "startup.h"

#include <QEvent>

namespace ui {

Form1::Form1(core::Constants constants)
    : facilities_(shell_.window(), constants.windowTitle), frame_(shell_.mainframe()),
      lobby_(frame_, facilities_, std::move(constants)) {
    facilities_.setTitle(lobby_.constants.windowTitle);
    shell_.window().installEventFilter(this);
    net::modEventSocket::SetErrorDisplay([this](const std::string& text, const std::string& title) {
        facilities_.messageBox(text, false, title);
    });
    try {
        core::Form_Load(lobby_, screens::attachEvents);
    } catch (...) {
        // Whatever failed, the window still opens; the user can close it.
    }
}

Form1::~Form1() {
    try {
        core::Form_Terminate(lobby_);
    } catch (...) {
    }
    // Cleared last, so an error during termination can still be shown; the callback captures this
    // and must not outlive the form.
    net::modEventSocket::SetErrorDisplay(nullptr);
}

void Form1::show() {
    shell_.window().show();
}

QWidget& Form1::window() {
    return shell_.window();
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &shell_.window() && event->type() == QEvent::Close) {
        try {
            core::Form_Unload(lobby_);
        } catch (...) {
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ui
