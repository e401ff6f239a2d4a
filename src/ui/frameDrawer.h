// The control pool on Qt widgets: five arrays of eleven controls inside mainframe, the
// primitives that place them, the screen routine and the single properties handlers use.
#pragma once

#include "ControlEvents.h"
#include "ControlPool.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <array>

namespace ui {

// Holds bare pointers to widgets that mainframe owns as their parent, so the frame must outlive
// the pool's use of them. Form1 ensures this by declaring its shell before its pool, since members
// are destroyed in reverse order. Copying is ruled out because the connections capture this.
class frameDrawer : public core::ControlPool {
public:
    explicit frameDrawer(QWidget& mainframe);
    frameDrawer(const frameDrawer&) = delete;
    frameDrawer& operator=(const frameDrawer&) = delete;

    // Call once, before using an index above 0; a second call would create those elements again.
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

    std::int32_t currentScreen() const override { return currentScreen_; }
    // Changes the recorded number only; nothing is redrawn.
    void setCurrentScreen(std::int32_t number) override { currentScreen_ = number; }

    std::string text(core::ControlKind kind, std::int16_t index) const override;
    // Throws std::invalid_argument for combo boxes and lists, whose contents go through the row
    // methods.
    void setText(core::ControlKind kind, std::int16_t index, const std::string& text) override;
    bool visible(core::ControlKind kind, std::int16_t index) const override;
    void setVisible(core::ControlKind kind, std::int16_t index, bool visible) override;
    bool enabled(core::ControlKind kind, std::int16_t index) const override;
    void setEnabled(core::ControlKind kind, std::int16_t index, bool enabled) override;
    core::Geometry geometry(core::ControlKind kind, std::int16_t index) const override;

    core::Colour labelColour(std::int16_t index) const override;
    void setLabelColour(std::int16_t index, core::Colour colour) override;

    // The row methods serve combo boxes and lists; other kinds throw std::invalid_argument.
    std::vector<std::string> rows(core::ControlKind kind, std::int16_t index) const override;
    void addRow(core::ControlKind kind, std::int16_t index, const std::string& row) override;
    void clearRows(core::ControlKind kind, std::int16_t index) override;
    // Rows count from 0, and -1 means no selection, here and in setSelectedRow, which throws
    // std::out_of_range for a row that does not exist.
    std::int32_t selectedRow(core::ControlKind kind, std::int16_t index) const override;
    void setSelectedRow(core::ControlKind kind, std::int16_t index, std::int32_t row) override;

    bool masked(std::int16_t index) const override;

    // Stops are pixels from the list's outer left edge and stay in force across screens until set
    // again.
    void setTabStops(std::int16_t index, std::vector<int> stops) override;

    // The widgets themselves, for the window and for tests. Throw std::out_of_range for an
    // element that does not exist (index outside 0..10, or 1..10 before initControls).
    QWidget& widget(core::ControlKind kind, std::int16_t index) const;
    QLabel& label(std::int16_t index) const;
    QPushButton& button(std::int16_t index) const;
    QLineEdit& textBox(std::int16_t index) const;
    QComboBox& combo(std::int16_t index) const;
    QListWidget& list(std::int16_t index) const;

private:
    void createElement(std::int16_t index);
    void setTabOrder();
    void resetPool();
    void setAllEnabled(bool enabled);
    int centredLeft(int width) const;
    // Both callbacks swallow what a handler throws; an exception escaping a noexcept function
    // would end the program.
    void clicked(core::ControlKind kind, std::int16_t index) noexcept;
    void keyTyped(std::int16_t index, std::int16_t keyAscii) noexcept;

    QWidget& mainframe_;
    // Stays 0 until drawScreen or setCurrentScreen stores a number.
    std::int32_t currentScreen_ = 0;
    // Context of the controls' connections and their event filter: both end with the pool.
    ControlEvents events_;

    // A slot is null until createElement fills it, in all five arrays together, so code that walks
    // the arrays directly must allow for null before initControls.
    std::array<QLabel*, core::kPoolSize> lbls{};
    std::array<QPushButton*, core::kPoolSize> btns{};
    std::array<QLineEdit*, core::kPoolSize> txts{};
    std::array<QComboBox*, core::kPoolSize> cbos{};
    std::array<QListWidget*, core::kPoolSize> lists{};
};

} // namespace ui
