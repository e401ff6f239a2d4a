// Turns the events Qt has no signal for into the pool's control events: a click on a label and
// a key typed into a text box. Buttons and list boxes have signals and need no filter.
#pragma once

#include <QObject>

#include <cstdint>
#include <functional>
#include <map>

class QKeyEvent;
class QLabel;
class QLineEdit;

namespace ui {

class ControlEvents : public QObject {
public:
    using LabelClick = std::function<void(std::int16_t index)>;
    using KeyTyped = std::function<void(std::int16_t index, std::int16_t keyAscii)>;

    ControlEvents(LabelClick labelClick, KeyTyped keyTyped);

    void watchLabel(QLabel& label, std::int16_t index);
    void watchTextBox(QLineEdit& box, std::int16_t index);

    // The character code a key press types: 13 for Enter, the Latin-1 code of the one
    // character it types, or -1 when it types nothing the program could hold.
    static int keyAscii(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    LabelClick labelClick_;
    KeyTyped keyTyped_;
    std::map<const QObject*, std::int16_t> labels_;
    std::map<const QObject*, std::int16_t> textBoxes_;
};

} // namespace ui
