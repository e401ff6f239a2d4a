/*
 * Stands in for the widgets with a grid of plain records, one array per control kind. drawScreen
 * wipes what the last screen showed, then the catalogue calls back into the add methods, which
 * fill slots and make them visible through place. Handlers later read and change the same records,
 * and each access goes through at, which stops the run on a bad index. Enabled flags, colours and
 * tab stops are outside the wipe and last until they are set again or reset is called.
 */
#include "RecordingPool.h"

#include "FuzzCheck.h"
#include "ScreenCatalogue.h"

namespace fuzz {

namespace {

constexpr int kFrameWidth = 800;
// Labels size themselves to their caption; a fixed width per character is enough here.
constexpr int kCharWidth = 7;
constexpr int kLabelHeight = 15;

bool validIndex(std::int16_t index) {
    return index >= 0 && index < core::kPoolSize;
}

} // namespace

// Goes further than drawScreen: every field returns to its default, so all controls are enabled,
// hidden and empty, and screen 0 is current without having been drawn.
void RecordingPool::reset() {
    controls_ = {};
    screen_ = 0;
    screensDrawn_ = 0;
}

RecordingPool::Control& RecordingPool::at(core::ControlKind kind, std::int16_t index) {
    FUZZ_CHECK(validIndex(index));
    return controls_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(index)];
}

const RecordingPool::Control& RecordingPool::at(core::ControlKind kind, std::int16_t index) const {
    FUZZ_CHECK(validIndex(index));
    return controls_[static_cast<std::size_t>(kind)][static_cast<std::size_t>(index)];
}

// Centring ignores x: a width of 200 gives a left edge of (800 - 200) / 2 = 300.
void RecordingPool::place(Control& c, int x, int y, int width, int height, bool centre) {
    c.geometry = {centre ? (kFrameWidth - width) / 2 : x, y, width, height};
    c.visible = true;
}

// The slots exist from construction, so there is nothing to create and only the enabled flags are
// set.
void RecordingPool::initControls() {
    enableAll();
}

// Covers slots the current screen does not use as well, so a control added later starts disabled
// until enableAll or setEnabled.
void RecordingPool::disableAll() {
    for (Array& a : controls_) {
        for (Control& c : a) {
            c.enabled = false;
        }
    }
}

void RecordingPool::enableAll() {
    for (Array& a : controls_) {
        for (Control& c : a) {
            c.enabled = true;
        }
    }
}

void RecordingPool::addLabel(std::int16_t index, const std::string& caption, int x, int y,
                             bool centre) {
    Control& c = at(core::ControlKind::lbls, index);
    c.text = caption;
    place(c, x, y, kCharWidth * static_cast<int>(caption.size()), kLabelHeight, centre);
}

void RecordingPool::addList(std::int16_t index, int x, int y, int width, int height, bool centre) {
    Control& c = at(core::ControlKind::lists, index);
    // Slots are reused, so rows and selection from an earlier use must not show through.
    c.rows.clear();
    c.selected = -1;
    place(c, x, y, width, height, centre);
}

void RecordingPool::addButton(std::int16_t index, const std::string& caption, int x, int y,
                              int width, int height, bool centre) {
    Control& c = at(core::ControlKind::btns, index);
    c.text = caption;
    place(c, x, y, width, height, centre);
}

void RecordingPool::addTextBox(std::int16_t index, const std::string& text, int x, int y, int width,
                               int height, bool centre, bool masked) {
    Control& c = at(core::ControlKind::txts, index);
    c.text = text;
    // Masking is only noted; text still returns the plain characters.
    c.masked = masked;
    place(c, x, y, width, height, centre);
}

void RecordingPool::addCombo(std::int16_t index, const std::vector<std::string>& items, int x,
                             int y, int width, bool centre) {
    Control& c = at(core::ControlKind::cbos, index);
    c.rows = items;
    // The first item starts out selected, so text returns it without any choice having been made.
    c.selected = items.empty() ? -1 : 0;
    place(c, x, y, width, kLabelHeight, centre);
}

// setText leaves the geometry alone, so this must follow a caption change. Going from 5 to 10
// characters widens the label from 35 to 70 and moves its left edge to 365; top and visibility
// stay.
void RecordingPool::recentreLabel(std::int16_t index) {
    Control& c = at(core::ControlKind::lbls, index);
    c.geometry.width = kCharWidth * static_cast<int>(c.text.size());
    c.geometry.left = (kFrameWidth - c.geometry.width) / 2;
}

void RecordingPool::drawScreen(std::int32_t number, const core::Definitions& shown) {
    FUZZ_CHECK(number >= 0 && number <= 10);
    // The catalogue fills only the slots it adds, so without this wipe controls of the previous
    // screen would stay visible.
    for (Array& a : controls_) {
        for (Control& c : a) {
            c.visible = false;
            c.text.clear();
            c.rows.clear();
            c.selected = -1;
        }
    }
    // While the screen is being built, currentScreen still gives the previous number.
    screens::buildScreen(*this, shown, number);
    screen_ = number;
    ++screensDrawn_;
}

// Changes the number alone; the controls and the count of drawn screens stay as they are.
void RecordingPool::setCurrentScreen(std::int32_t number) {
    FUZZ_CHECK(number >= 0 && number <= 10);
    screen_ = number;
}

std::string RecordingPool::text(core::ControlKind kind, std::int16_t index) const {
    const Control& c = at(kind, index);
    // For combos and lists the text is the selected row, so what setText stored in such a slot is
    // not returned here.
    if (kind == core::ControlKind::cbos || kind == core::ControlKind::lists) {
        // The sign is tested before the cast, since -1 would turn into a huge index.
        return c.selected >= 0 && static_cast<std::size_t>(c.selected) < c.rows.size()
                   ? c.rows[static_cast<std::size_t>(c.selected)]
                   : std::string();
    }
    return c.text;
}

void RecordingPool::setText(core::ControlKind kind, std::int16_t index, const std::string& text) {
    at(kind, index).text = text;
}

bool RecordingPool::visible(core::ControlKind kind, std::int16_t index) const {
    return at(kind, index).visible;
}

void RecordingPool::setVisible(core::ControlKind kind, std::int16_t index, bool visible) {
    at(kind, index).visible = visible;
}

bool RecordingPool::enabled(core::ControlKind kind, std::int16_t index) const {
    return at(kind, index).enabled;
}

void RecordingPool::setEnabled(core::ControlKind kind, std::int16_t index, bool enabled) {
    at(kind, index).enabled = enabled;
}

core::Geometry RecordingPool::geometry(core::ControlKind kind, std::int16_t index) const {
    return at(kind, index).geometry;
}

core::Colour RecordingPool::labelColour(std::int16_t index) const {
    return at(core::ControlKind::lbls, index).colour;
}

void RecordingPool::setLabelColour(std::int16_t index, core::Colour colour) {
    at(core::ControlKind::lbls, index).colour = colour;
}

std::vector<std::string> RecordingPool::rows(core::ControlKind kind, std::int16_t index) const {
    return at(kind, index).rows;
}

// The selection does not move: the first row added to an empty list is not selected.
void RecordingPool::addRow(core::ControlKind kind, std::int16_t index, const std::string& row) {
    FUZZ_CHECK(kind == core::ControlKind::cbos || kind == core::ControlKind::lists);
    at(kind, index).rows.push_back(row);
}

void RecordingPool::clearRows(core::ControlKind kind, std::int16_t index) {
    Control& c = at(kind, index);
    c.rows.clear();
    // The selection goes with the rows, so it cannot point at one that is gone.
    c.selected = -1;
}

std::int32_t RecordingPool::selectedRow(core::ControlKind kind, std::int16_t index) const {
    return at(kind, index).selected;
}

void RecordingPool::setSelectedRow(core::ControlKind kind, std::int16_t index, std::int32_t row) {
    Control& c = at(kind, index);
    // A row that does not exist selects nothing, as a list box does.
    FUZZ_CHECK(row >= -1);
    // Cast to an unsigned type, -1 exceeds any row count, so it also ends as no selection. With
    // three rows, 2 is kept and 3 becomes -1.
    c.selected = static_cast<std::size_t>(row) < c.rows.size() ? row : -1;
}

bool RecordingPool::masked(std::int16_t index) const {
    return at(core::ControlKind::txts, index).masked;
}

void RecordingPool::setTabStops(std::int16_t index, std::vector<int> stops) {
    at(core::ControlKind::lists, index).tabStops = std::move(stops);
}

} // namespace fuzz
