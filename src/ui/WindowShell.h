// The window's widgets without behaviour: the fixed-size top-level window and the container
// every pooled control lives in.
#pragma once

#include <QWidget>

namespace ui {

class WindowShell {
public:
    WindowShell();
    WindowShell(const WindowShell&) = delete;
    WindowShell& operator=(const WindowShell&) = delete;

    QWidget& window() { return window_; }
    QWidget& mainframe() { return *mainframe_; }

private:
    QWidget window_;
    QWidget* mainframe_; // owned by window_
};

} // namespace ui
