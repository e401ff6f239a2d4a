/*
 * Keeps an indexed pool of labels, buttons, text boxes, combo boxes and lists on one frame and
 * reuses them from screen to screen. Element 0 exists from construction; initControls creates the
 * rest and has to run before their indexes are used. drawScreen blanks the pool, hands it to the
 * screen builder and then records the screen number. Access to a single control goes through
 * bounds-checked accessors, while clicks and typed keys come back through two callbacks that keep
 * handler exceptions away from Qt.
 */
#include "frameDrawer.h"

#include "Latin1.h"
#include "ScreenCatalogue.h"
#include "TabStopDelegate.h"
#include "nearestPixel.h"

#include <QColor>
#include <QFont>
#include <QPalette>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace ui {
namespace {

using core::ControlKind;

// Where a label keeps whether it was placed centred, for recentreLabel.
constexpr const char* kCentreTag = "tag";

QColor toQColor(core::Colour colour) {
    return QColor(colour.red, colour.green, colour.blue);
}

// Turns a pool index into a widget for the accessors. The sign is tested before the cast, because
// -1 as std::size_t would be a huge index. A null slot is an element not created yet: with eleven
// slots, index 5 throws until initControls has run and index 11 throws at any time.
template <class Widget>
Widget& element(const std::array<Widget*, core::kPoolSize>& array, std::int16_t index) {
    if (index < 0 || index >= core::kPoolSize ||
        array[static_cast<std::size_t>(index)] == nullptr) {
        throw std::out_of_range("no such control in the pool");
    }
    return *array[static_cast<std::size_t>(index)];
}

void paintLabelText(QLabel& label, core::Colour colour) {
    // The disabled group keeps the toolkit's grey, so a disabled label looks disabled.
    QPalette palette = label.palette();
    // labelColour reads this Active entry back, so it reports the same colour while the label is
    // disabled.
    palette.setColor(QPalette::Active, QPalette::WindowText, toQColor(colour));
    palette.setColor(QPalette::Inactive, QPalette::WindowText, toQColor(colour));
    label.setPalette(palette);
}

// Labels size themselves to their caption whenever it changes.
void captionLabel(QLabel& label, const std::string& caption) {
    label.setText(toQt(caption));
    // Has to follow setText: addLabel and recentreLabel centre by the width this leaves behind.
    label.adjustSize();
}

void styleLabel(QLabel& label) {
    QFont font(QStringLiteral("Calibri"));
    // 11.25 pt at 96 dpi; in pixels so the layout does not move with the display's density.
    font.setPixelSize(15);
    font.setWeight(QFont::Bold);
    label.setFont(font);
    // Left to detect the format itself, a label would render a caption that looks like HTML as
    // markup.
    label.setTextFormat(Qt::PlainText);
    label.setAutoFillBackground(false);
    paintLabelText(label, core::colours::white);
}

void styleTextBox(QLineEdit& box) {
    QPalette palette = box.palette();
    // With no colour group named, the colour goes into all three groups, so the palette keeps
    // black on white for a disabled box too, unlike for a label.
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, Qt::black);
    box.setPalette(palette);
    // The style's own password glyph is a dot; the program masks with "*" (42).
    box.setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

void styleCombo(QComboBox& combo) {
    // Nothing can be typed into it, so text() gives the caption of the current row, or an empty
    // string when there is none.
    combo.setEditable(false);
    QPalette palette = combo.palette();
    for (const auto role : {QPalette::Base, QPalette::Button}) {
        palette.setColor(role, Qt::white);
    }
    for (const auto role : {QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(role, Qt::black);
    }
    combo.setPalette(palette);
}

void styleList(QListWidget& list) {
    QPalette palette = list.palette();
    palette.setColor(QPalette::Base, toQColor(core::colours::frame));
    palette.setColor(QPalette::Text, Qt::white);
    list.setPalette(palette);
    // With one selected row at most, text() and selectedRow() can take the first selected item as
    // the whole answer.
    list.setSelectionMode(QAbstractItemView::SingleSelection);
}

// Accepts -1 as "no selection" besides the real rows: with three rows, -1 to 2 pass and 3 throws;
// with none, only -1 passes.
void checkRow(std::int32_t row, int count) {
    if (row < -1 || row >= count) {
        throw std::out_of_range("no such row");
    }
}

} // namespace

frameDrawer::frameDrawer(QWidget& mainframe)
    : mainframe_(mainframe),
      events_([this](std::int16_t index) { clicked(ControlKind::lbls, index); },
              [this](std::int16_t index, std::int16_t key) { keyTyped(index, key); }) {
    // The arrays' null initialisers have run by the time the body starts, so this slot is not
    // overwritten and the others read as not created.
    createElement(0);
}

// Fills one slot in all five arrays, so a null check on one array answers for the others. The
// frame owns the widgets as their parent. Call it once per index: a second call would replace the
// pointers while the earlier widgets stayed on the frame, still connected.
void frameDrawer::createElement(std::int16_t index) {
    const auto i = static_cast<std::size_t>(index);
    txts[i] = new QLineEdit(&mainframe_);
    btns[i] = new QPushButton(&mainframe_);
    lbls[i] = new QLabel(&mainframe_);
    lists[i] = new QListWidget(&mainframe_);
    cbos[i] = new QComboBox(&mainframe_);

    styleTextBox(*txts[i]);
    styleLabel(*lbls[i]);
    styleList(*lists[i]);
    styleCombo(*cbos[i]);

    // Hidden explicitly: a child never hidden would appear when the window is first shown.
    for (QWidget* w :
         std::initializer_list<QWidget*>{txts[i], btns[i], lbls[i], lists[i], cbos[i]}) {
        w->hide();
        w->move(0, 0);
    }

    // The index is captured at creation, which is how one shared handler can tell the eleven
    // buttons apart.
    QObject::connect(btns[i], &QPushButton::clicked, &events_,
                     [this, index] { clicked(ControlKind::btns, index); });
    // itemClicked needs a row under the mouse, so a click on the empty part of a list raises
    // nothing, and neither does a selection changed by key or by setSelectedRow.
    QObject::connect(lists[i], &QListWidget::itemClicked, &events_,
                     [this, index] { clicked(ControlKind::lists, index); });
    events_.watchLabel(*lbls[i], index);
    events_.watchTextBox(*txts[i], index);
}

void frameDrawer::initControls() {
    // Starts at 1 because the constructor has already made element 0.
    for (std::int16_t index = 1; index < core::kPoolSize; ++index) {
        createElement(index);
    }
    // The chain links widgets from all slots, so it has to wait until the last element exists.
    setTabOrder();
    enableAll();
}

// Tab follows a form's fields before its buttons: the text boxes, the combo boxes and the lists
// by index, then the buttons. Hidden controls drop out of the chain by themselves.
void frameDrawer::setTabOrder() {
    std::vector<QWidget*> chain;
    for (QLineEdit* w : txts) {
        chain.push_back(w);
    }
    for (QComboBox* w : cbos) {
        chain.push_back(w);
    }
    for (QListWidget* w : lists) {
        chain.push_back(w);
    }
    for (QPushButton* w : btns) {
        chain.push_back(w);
    }
    for (std::size_t i = 1; i < chain.size(); ++i) {
        // Each call puts a widget right after its predecessor, so the pairs are linked front to
        // back: 4 arrays of 11 give 44 widgets and 43 calls.
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    }
}

// Overwrites the flags set one by one through setEnabled: a control disabled on its own before
// disableAll is enabled again by enableAll.
void frameDrawer::setAllEnabled(bool enabled) {
    for (std::size_t i = 0; i < core::kPoolSize; ++i) {
        // createElement fills the five arrays together, so a missing label means the whole element
        // is missing, as it is for 1 to 10 before initControls.
        if (lbls[i] == nullptr) {
            continue;
        }
        txts[i]->setEnabled(enabled);
        btns[i]->setEnabled(enabled);
        lbls[i]->setEnabled(enabled);
        lists[i]->setEnabled(enabled);
        cbos[i]->setEnabled(enabled);
    }
}

void frameDrawer::disableAll() {
    setAllEnabled(false);
}

void frameDrawer::enableAll() {
    setAllEnabled(true);
}

void frameDrawer::resetPool() {
    // Sizes, masks, centring flags and tab stops outlive the reset.
    for (std::size_t i = 0; i < core::kPoolSize; ++i) {
        if (lbls[i] == nullptr) {
            continue;
        }
        txts[i]->hide();
        txts[i]->clear();
        txts[i]->move(0, 0);
        btns[i]->hide();
        btns[i]->setText(QString());
        btns[i]->move(0, 0);
        lbls[i]->hide();
        // Labels are resized to their empty caption here, while the other controls keep their size
        // until they are placed again.
        captionLabel(*lbls[i], {});
        lbls[i]->move(0, 0);
        paintLabelText(*lbls[i], core::colours::white);
        lists[i]->clear();
        lists[i]->hide();
        lists[i]->move(0, 0);
        cbos[i]->clear();
        cbos[i]->hide();
        cbos[i]->move(0, 0);
    }
    // A new screen starts with its controls enabled even when the previous one was left after
    // disableAll.
    enableAll();
}

// Gives the left edge, in frame coordinates, that centres a control. In the 800-pixel frame a
// width of 100 gives 350. A width of 101 gives 349.5, a half that integer division would lose
// before nearestPixel could settle it. A control wider than the frame gets a negative edge.
int frameDrawer::centredLeft(int width) const {
    return screens::nearestPixel((mainframe_.width() - width) / 2.0);
}

void frameDrawer::addLabel(std::int16_t index, const std::string& caption, int x, int y,
                           bool centre) {
    QLabel& l = label(index);
    // The caption comes first because centring needs the width it produces; when centre is set, x
    // is ignored.
    captionLabel(l, caption);
    l.move(centre ? centredLeft(l.width()) : x, y);
    l.show();
    // Kept on the widget so that recentreLabel still knows the choice after a later caption
    // change.
    l.setProperty(kCentreTag, centre);
}

void frameDrawer::addList(std::int16_t index, int x, int y, int width, int height, bool centre) {
    QListWidget& l = list(index);
    // Drops rows left from an earlier placement, so placing the same list twice does not pile them
    // up; addCombo appends instead.
    l.clear();
    // Centres by the requested width, since the widget still has its old size at this point.
    l.setGeometry(centre ? centredLeft(width) : x, y, width, height);
    l.show();
}

void frameDrawer::addButton(std::int16_t index, const std::string& caption, int x, int y, int width,
                            int height, bool centre) {
    QPushButton& b = button(index);
    b.setText(toQt(caption));
    b.setGeometry(centre ? centredLeft(width) : x, y, width, height);
    b.show();
}

void frameDrawer::addTextBox(std::int16_t index, const std::string& text, int x, int y, int width,
                             int height, bool /*centre*/, bool masked) {
    // Text boxes are always placed at x: no screen centres one.
    QLineEdit& box = textBox(index);
    box.setText(toQt(text));
    box.setGeometry(x, y, width, height);
    box.show();
    // Set on each placement because resetPool leaves the echo mode alone: a box masked on one
    // screen would otherwise hide plain text on the next.
    box.setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
}

void frameDrawer::addCombo(std::int16_t index, const std::vector<std::string>& items, int x, int y,
                           int width, bool /*centre*/) {
    // Appends to what the screen reset left (nothing); always placed at x, like text boxes.
    QComboBox& c = combo(index);
    for (const std::string& item : items) {
        c.addItem(toQt(item));
    }
    // Selects the first row; with no items there is none to select and the index stays at -1.
    c.setCurrentIndex(0);
    // The caller gives no height, so the combo box takes the one its style asks for.
    c.setGeometry(x, y, width, c.sizeHint().height());
    c.show();
}

// Meant to follow a caption change, which resizes a label but leaves its left edge in place. If
// the width grows from 100 to 200 in the 800-pixel frame, the edge has to go from 350 to 300. A
// label that addLabel has not placed carries no tag, which reads as false, so it stays put.
void frameDrawer::recentreLabel(std::int16_t index) {
    QLabel& l = label(index);
    if (l.property(kCentreTag).toBool()) {
        l.move(centredLeft(l.width()), l.y());
    }
}

void frameDrawer::drawScreen(std::int32_t number, const core::Definitions& shown) {
    // Blanking first keeps controls of the previous screen from showing through where the new one
    // does not use them.
    resetPool();
    screens::buildScreen(*this, shown, number);
    // Recorded last: a builder that throws never gets here, although the pool has been blanked by
    // then.
    currentScreen_ = number;
}

std::string frameDrawer::text(ControlKind kind, std::int16_t index) const {
    switch (kind) {
    case ControlKind::lbls: return fromQt(label(index).text());
    case ControlKind::btns: return fromQt(button(index).text());
    case ControlKind::txts: return fromQt(textBox(index).text());
    case ControlKind::cbos: return fromQt(combo(index).currentText());
    case ControlKind::lists: {
        // A list's text is its selected row. No selection and a selected blank row both come back
        // as an empty string.
        const QList<QListWidgetItem*> selected = list(index).selectedItems();
        return selected.isEmpty() ? std::string() : fromQt(selected.first()->text());
    }
    }
    throw std::invalid_argument("unknown control kind");
}

void frameDrawer::setText(ControlKind kind, std::int16_t index, const std::string& text) {
    switch (kind) {
    // Resizes the label without moving it; a centred one needs recentreLabel afterwards.
    case ControlKind::lbls: captionLabel(label(index), text); return;
    case ControlKind::btns: button(index).setText(toQt(text)); return;
    case ControlKind::txts: textBox(index).setText(toQt(text)); return;
    case ControlKind::cbos:
    case ControlKind::lists: break;
    }
    throw std::invalid_argument("only labels, buttons and text boxes take a text");
}

bool frameDrawer::visible(ControlKind kind, std::int16_t index) const {
    // The control's own flag: it holds before the window is shown too.
    return !widget(kind, index).isHidden();
}

void frameDrawer::setVisible(ControlKind kind, std::int16_t index, bool visible) {
    widget(kind, index).setVisible(visible);
}

bool frameDrawer::enabled(ControlKind kind, std::int16_t index) const {
    // Measured up to the frame, so a disabled frame or window does not count, only what was set on
    // the control itself.
    return widget(kind, index).isEnabledTo(&mainframe_);
}

void frameDrawer::setEnabled(ControlKind kind, std::int16_t index, bool enabled) {
    widget(kind, index).setEnabled(enabled);
}

core::Geometry frameDrawer::geometry(ControlKind kind, std::int16_t index) const {
    // Relative to the frame, the same coordinates the add methods take.
    const QRect g = widget(kind, index).geometry();
    return {g.x(), g.y(), g.width(), g.height()};
}

core::Colour frameDrawer::labelColour(std::int16_t index) const {
    const QColor c = label(index).palette().color(QPalette::Active, QPalette::WindowText);
    return {static_cast<std::uint8_t>(c.red()), static_cast<std::uint8_t>(c.green()),
            static_cast<std::uint8_t>(c.blue())};
}

void frameDrawer::setLabelColour(std::int16_t index, core::Colour colour) {
    paintLabelText(label(index), colour);
}

// Returns copies in display order; a control without rows gives an empty vector.
std::vector<std::string> frameDrawer::rows(ControlKind kind, std::int16_t index) const {
    std::vector<std::string> result;
    if (kind == ControlKind::cbos) {
        const QComboBox& c = combo(index);
        for (int row = 0; row < c.count(); ++row) {
            result.push_back(fromQt(c.itemText(row)));
        }
    } else if (kind == ControlKind::lists) {
        const QListWidget& l = list(index);
        for (int row = 0; row < l.count(); ++row) {
            result.push_back(fromQt(l.item(row)->text()));
        }
    } else {
        throw std::invalid_argument("only combo and list boxes have rows");
    }
    return result;
}

void frameDrawer::addRow(ControlKind kind, std::int16_t index, const std::string& row) {
    if (kind == ControlKind::cbos) {
        // The first row added to an empty combo box becomes its current row, whereas a list
        // selects nothing by itself.
        combo(index).addItem(toQt(row));
    } else if (kind == ControlKind::lists) {
        list(index).addItem(toQt(row));
    } else {
        throw std::invalid_argument("only combo and list boxes have rows");
    }
}

void frameDrawer::clearRows(ControlKind kind, std::int16_t index) {
    if (kind == ControlKind::cbos) {
        combo(index).clear();
    } else if (kind == ControlKind::lists) {
        list(index).clear();
    } else {
        throw std::invalid_argument("only combo and list boxes have rows");
    }
}

std::int32_t frameDrawer::selectedRow(ControlKind kind, std::int16_t index) const {
    if (kind == ControlKind::cbos) {
        return combo(index).currentIndex();
    }
    if (kind == ControlKind::lists) {
        // Asks for the selection and not the current row, because a list can have a current row
        // while nothing is selected.
        const QListWidget& l = list(index);
        const QList<QListWidgetItem*> selected = l.selectedItems();
        return selected.isEmpty() ? -1 : l.row(selected.first());
    }
    throw std::invalid_argument("only combo and list boxes have rows");
}

void frameDrawer::setSelectedRow(ControlKind kind, std::int16_t index, std::int32_t row) {
    if (kind == ControlKind::cbos) {
        QComboBox& c = combo(index);
        // Checked before anything changes, so a bad row throws and leaves the selection as it was.
        checkRow(row, c.count());
        c.setCurrentIndex(row);
    } else if (kind == ControlKind::lists) {
        QListWidget& l = list(index);
        checkRow(row, l.count());
        l.setCurrentRow(row);
        if (row < 0) {
            // text() and selectedRow() read the selection, so -1 has to clear that as well as the
            // current row.
            l.clearSelection();
        }
    } else {
        throw std::invalid_argument("only combo and list boxes have rows");
    }
}

bool frameDrawer::masked(std::int16_t index) const {
    return textBox(index).echoMode() == QLineEdit::Password;
}

void frameDrawer::setTabStops(std::int16_t index, std::vector<int> stops) {
    QListWidget& l = list(index);
    // Reuses the delegate from an earlier call: the view does not delete a replaced one, so they
    // would collect as children of the list. The cast is dynamic_cast because TabStopDelegate
    // declares no Q_OBJECT, which qobject_cast needs.
    if (auto* delegate = dynamic_cast<TabStopDelegate*>(l.itemDelegate())) {
        delegate->setStops(std::move(stops));
    } else {
        l.setItemDelegate(new TabStopDelegate(std::move(stops), &l));
    }
    // Changing the stops tells the view nothing, so the rows already on screen are repainted
    // explicitly.
    l.viewport()->update();
}

// Gives the common base for what the five kinds share: visibility, enabling and geometry.
QWidget& frameDrawer::widget(ControlKind kind, std::int16_t index) const {
    switch (kind) {
    case ControlKind::lbls: return label(index);
    case ControlKind::btns: return button(index);
    case ControlKind::txts: return textBox(index);
    case ControlKind::cbos: return combo(index);
    case ControlKind::lists: return list(index);
    }
    throw std::invalid_argument("unknown control kind");
}

QLabel& frameDrawer::label(std::int16_t index) const {
    return element(lbls, index);
}
QPushButton& frameDrawer::button(std::int16_t index) const {
    return element(btns, index);
}
QLineEdit& frameDrawer::textBox(std::int16_t index) const {
    return element(txts, index);
}
QComboBox& frameDrawer::combo(std::int16_t index) const {
    return element(cbos, index);
}
QListWidget& frameDrawer::list(std::int16_t index) const {
    return element(lists, index);
}

// Reached from Qt signals and from the event filter, which are no place for an exception to pass
// through. An empty onClick drops the click.
void frameDrawer::clicked(ControlKind kind, std::int16_t index) noexcept {
    try {
        if (onClick) {
            onClick(kind, index);
        }
    } catch (...) {
        // A failed handler ends its own step, never the program.
    }
}

// Runs before the box takes the key, so a handler reading text() sees the old contents: with "ab"
// in the box and "c" typed, it gets 99 and still reads "ab".
void frameDrawer::keyTyped(std::int16_t index, std::int16_t keyAscii) noexcept {
    try {
        if (onKeyPress) {
            onKeyPress(index, keyAscii);
        }
    } catch (...) {
        // As for clicks.
    }
}

} // namespace ui
