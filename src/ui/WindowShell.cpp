/*
 * Sets up the bare window: the frame keeps a 16-pixel margin on each side, as 16 + 800 + 16 = 832
 * and 16 + 320 + 16 = 352.
 */
#include "WindowShell.h"

#include "Colour.h"

#include <QColor>
#include <QPalette>

namespace ui {
namespace {

void fillWith(QWidget& widget, core::Colour colour) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, QColor(colour.red, colour.green, colour.blue));
    widget.setPalette(palette);
    // By default a child shows its parent's background, so the palette colour alone would not
    // appear.
    widget.setAutoFillBackground(true);
}

} // namespace

WindowShell::WindowShell() : mainframe_(new QWidget(&window_)) {
    window_.setFixedSize(832, 352);
    fillWith(window_, core::colours::window);
    mainframe_->setGeometry(16, 16, 800, 320);
    fillWith(*mainframe_, core::colours::frame);
}

} // namespace ui
