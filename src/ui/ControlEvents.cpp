#include "ControlEvents.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>

#include <utility>

namespace ui {

ControlEvents::ControlEvents(LabelClick labelClick, KeyTyped keyTyped)
    : labelClick_(std::move(labelClick)), keyTyped_(std::move(keyTyped)) {}

void ControlEvents::watchLabel(QLabel& label, std::int16_t index) {
    labels_[&label] = index;
    label.installEventFilter(this);
}

void ControlEvents::watchTextBox(QLineEdit& box, std::int16_t index) {
    textBoxes_[&box] = index;
    box.installEventFilter(this);
}

int ControlEvents::keyAscii(const QKeyEvent& event) {
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        return 13;
    }
    const QString text = event.text();
    if (text.size() != 1 || text.at(0).unicode() > 0xFF) {
        return -1;
    }
    return text.at(0).unicode();
}

bool ControlEvents::eventFilter(QObject* watched, QEvent* event) {
    // Filters see events before the widget does, disabled or not: a disabled control raises
    // nothing.
    const auto* widget = qobject_cast<const QWidget*>(watched);
    if (widget == nullptr || !widget->isEnabled()) {
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto label = labels_.find(watched);
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        // The release comes to the widget that took the press; outside it, the click is
        // abandoned.
        if (label != labels_.end() && mouse->button() == Qt::LeftButton &&
            widget->rect().contains(mouse->position().toPoint())) {
            labelClick_(label->second);
        }
    } else if (event->type() == QEvent::KeyPress) {
        const auto box = textBoxes_.find(watched);
        const int code = keyAscii(*static_cast<const QKeyEvent*>(event));
        if (box != textBoxes_.end() && code >= 0) {
            keyTyped_(box->second, static_cast<std::int16_t>(code));
        }
    }
    // The widget still gets the event: the key is typed into the box after the handler ran.
    return false;
}

} // namespace ui
