// The pool of controls every screen is made of, as the handlers see it: five arrays of
// eleven controls (lbls, btns, txts, cbos, lists), the primitives that place them, the screen
// routine, and the single properties handlers read and write. The window layer implements it.
#pragma once

#include "Colour.h"
#include "definitions.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace core {

enum class ControlKind { lbls, btns, txts, cbos, lists };

inline constexpr int kPoolSize = 11;

struct Geometry {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Geometry&) const = default;
};

class ControlPool {
public:
    virtual ~ControlPool() = default;

    virtual void initControls() = 0;
    virtual void disableAll() = 0;
    virtual void enableAll() = 0;
    virtual void addLabel(std::int16_t index, const std::string& caption, int x, int y,
                          bool centre) = 0;
    virtual void addList(std::int16_t index, int x, int y, int width, int height, bool centre) = 0;
    virtual void addButton(std::int16_t index, const std::string& caption, int x, int y, int width,
                           int height, bool centre) = 0;
    virtual void addTextBox(std::int16_t index, const std::string& text, int x, int y, int width,
                            int height, bool centre, bool masked) = 0;
    virtual void addCombo(std::int16_t index, const std::vector<std::string>& items, int x, int y,
                          int width, bool centre) = 0;
    virtual void recentreLabel(std::int16_t index) = 0;
    // Clears the pool and builds screen number from the variables it shows.
    virtual void drawScreen(std::int32_t number, const Definitions& shown) = 0;

    virtual std::int32_t currentScreen() const = 0;
    virtual void setCurrentScreen(std::int32_t number) = 0;

    // Caption of a label or button, text of a text box, selected row of a combo or list box.
    virtual std::string text(ControlKind kind, std::int16_t index) const = 0;
    // Caption of a label or button, text of a text box.
    virtual void setText(ControlKind kind, std::int16_t index, const std::string& text) = 0;
    virtual bool visible(ControlKind kind, std::int16_t index) const = 0;
    virtual void setVisible(ControlKind kind, std::int16_t index, bool visible) = 0;
    virtual bool enabled(ControlKind kind, std::int16_t index) const = 0;
    virtual void setEnabled(ControlKind kind, std::int16_t index, bool enabled) = 0;
    virtual Geometry geometry(ControlKind kind, std::int16_t index) const = 0;

    virtual Colour labelColour(std::int16_t index) const = 0;
    virtual void setLabelColour(std::int16_t index, Colour colour) = 0;

    // Items of a combo box or rows of a list box.
    virtual std::vector<std::string> rows(ControlKind kind, std::int16_t index) const = 0;
    virtual void addRow(ControlKind kind, std::int16_t index, const std::string& row) = 0;
    virtual void clearRows(ControlKind kind, std::int16_t index) = 0;
    // Selected row of a combo or list box, -1 for none.
    virtual std::int32_t selectedRow(ControlKind kind, std::int16_t index) const = 0;
    virtual void setSelectedRow(ControlKind kind, std::int16_t index, std::int32_t row) = 0;

    virtual bool masked(std::int16_t index) const = 0;

    // Tab stops of lists(index) in pixels from the list's outer left edge. They stay on that
    // list until replaced; no reset clears them.
    virtual void setTabStops(std::int16_t index, std::vector<int> stops) = 0;

    // Control events, delivered one at a time on the window thread: a click on a button, a
    // label or a list box, and a key typed into a text box (its character code; 13 for Enter).
    std::function<void(ControlKind kind, std::int16_t index)> onClick;
    std::function<void(std::int16_t index, std::int16_t keyAscii)> onKeyPress;
};

} // namespace core
