// A control pool without widgets: it keeps what handlers set, builds the real screens through
// the screen catalogue, and stops the run on an index outside the pool or a screen number
// without a screen.
#pragma once

#include "ControlPool.h"
#include "definitions.h"

#include <array>
#include <string>
#include <vector>

namespace fuzz {

// The state behind the interface is a fixed grid of slots, so adding a control overwrites a slot
// and never allocates a new one. Because handlers and the screen catalogue share these slots, a
// getter shows whatever was written last, by either of them.
class RecordingPool : public core::ControlPool {
public:
    // Needed between runs that share one pool, because drawing a screen leaves some fields
    // untouched.
    void reset();

    void initControls() override;
    void disableAll() override;
    void enableAll() override;
    void addLabel(std::int16_t index, const std::string& caption, int x, int y,
                  bool centre) override;
    void addList(std::int16_t index, int x, int y, int width, int height, bool centre) override;
    void addButton(std::int16_t index, const std::string& caption, int x, int y, int width,
                   int height, bool centre) override;
    void addTextBox(std::int16_t index, const std::string& text, int x, int y, int width,
                    int height, bool centre, bool masked) override;
    void addCombo(std::int16_t index, const std::vector<std::string>& items, int x, int y,
                  int width, bool centre) override;
    void recentreLabel(std::int16_t index) override;
    void drawScreen(std::int32_t number, const core::Definitions& shown) override;

    // The number last given to drawScreen or setCurrentScreen, so it does not prove that the
    // screen was drawn.
    std::int32_t currentScreen() const override { return screen_; }
    void setCurrentScreen(std::int32_t number) override;

    std::string text(core::ControlKind kind, std::int16_t index) const override;
    void setText(core::ControlKind kind, std::int16_t index, const std::string& text) override;
    bool visible(core::ControlKind kind, std::int16_t index) const override;
    void setVisible(core::ControlKind kind, std::int16_t index, bool visible) override;
    bool enabled(core::ControlKind kind, std::int16_t index) const override;
    void setEnabled(core::ControlKind kind, std::int16_t index, bool enabled) override;
    core::Geometry geometry(core::ControlKind kind, std::int16_t index) const override;

    core::Colour labelColour(std::int16_t index) const override;
    void setLabelColour(std::int16_t index, core::Colour colour) override;

    std::vector<std::string> rows(core::ControlKind kind, std::int16_t index) const override;
    void addRow(core::ControlKind kind, std::int16_t index, const std::string& row) override;
    void clearRows(core::ControlKind kind, std::int16_t index) override;
    std::int32_t selectedRow(core::ControlKind kind, std::int16_t index) const override;
    // Takes -1 to clear the selection; anything lower stops the run.
    void setSelectedRow(core::ControlKind kind, std::int16_t index, std::int32_t row) override;

    bool masked(std::int16_t index) const override;
    void setTabStops(std::int16_t index, std::vector<int> stops) override;

    // Counts finished drawScreen calls since the last reset, which also reveals a redraw of the
    // same screen.
    int screensDrawn() const { return screensDrawn_; }

private:
    // One record type serves all kinds; fields a kind has no use for keep their defaults.
    struct Control {
        std::string text;
        bool visible = false;
        // Starts true, so controls are usable even before initControls or enableAll runs.
        bool enabled = true;
        bool masked = false;
        core::Geometry geometry;
        core::Colour colour{};
        std::vector<std::string> rows;
        // An index into rows, or -1 for none. Whatever empties or replaces rows must set this too.
        std::int32_t selected = -1;
        std::vector<int> tabStops;
    };
    using Array = std::array<Control, core::kPoolSize>;

    // Both overloads check the index but not the kind, which must fit the outer array.
    Control& at(core::ControlKind kind, std::int16_t index);
    const Control& at(core::ControlKind kind, std::int16_t index) const;
    void place(Control& c, int x, int y, int width, int height, bool centre);

    // Indexed by the numeric value of the kind, then by slot, so a further kind would need a
    // larger outer array.
    std::array<Array, 5> controls_{};
    std::int32_t screen_ = 0;
    int screensDrawn_ = 0;
};

} // namespace fuzz
