// The one window: its widgets, the control pool on its frame, the window facilities and the
// shared context. Loading it starts the client; closing it ends the program.
#pragma once

#include "Lobby.h"
#include "QtWindow.h"
#include "SocketNotifierPump.h"
#include "WindowShell.h"
#include "frameDrawer.h"

#include <QObject>

namespace ui {

class Form1 : public QObject {
public:
    explicit Form1(core::Constants constants = {});
    ~Form1() override;

    void show();
    QWidget& window();
    core::Lobby& lobby() { return lobby_; }
    QtWindow& facilities() { return facilities_; }
    frameDrawer& frame() { return frame_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    WindowShell shell_;
    QtWindow facilities_;
    frameDrawer frame_;
    core::Lobby lobby_;
    SocketNotifierPump pump_;
};

} // namespace ui
