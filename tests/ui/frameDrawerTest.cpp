// The pool and its primitives: creation, placement, centring, masks, enabling, content.
#include "PoolFixture.h"

#include <QFontInfo>

#include <stdexcept>
#include <string>

namespace {

using core::ControlKind;

// Reads all the content of an element as one string. For combos and lists, text() gives just the
// selected row, so the rows are joined instead; the '|' after each row makes even a blank row show
// up, and "" therefore means no rows at all.
std::string contentOf(const ui::frameDrawer& pool, ControlKind kind, std::int16_t index) {
    if (kind == ControlKind::cbos || kind == ControlKind::lists) {
        std::string joined;
        for (const std::string& row : pool.rows(kind, index)) {
            joined += row + '|';
        }
        return joined;
    }
    return pool.text(kind, index);
}

TEST_F(PoolTest, InitControlsCreatesElementsHiddenEmptyAndEnabledInTheFrame) {
    for (const ControlKind kind : kAllKinds) {
        // Starts at 1 because element 0 exists before initControls, as the last test in this file
        // shows with a fresh pool.
        for (std::int16_t i = 1; i < core::kPoolSize; ++i) {
            SCOPED_TRACE(testing::Message() << kind << "(" << i << ")");
            EXPECT_EQ(pool.widget(kind, i).parentWidget(), &shell.mainframe());
            EXPECT_FALSE(pool.visible(kind, i));
            // Asks the widget as well as the pool, so the pool's own answer cannot drift from what
            // Qt would show.
            EXPECT_FALSE(pool.widget(kind, i).isVisible());
            EXPECT_TRUE(pool.enabled(kind, i));
            EXPECT_EQ(contentOf(pool, kind, i), "");
            const core::Geometry g = pool.geometry(kind, i);
            EXPECT_EQ(g.left, 0);
            EXPECT_EQ(g.top, 0);
        }
    }
}

TEST_F(PoolTest, EveryElementHasTheStyleOfItsArray) {
    for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
        SCOPED_TRACE(testing::Message() << "index " << i);
        // QFontInfo reports the font Qt really resolved, not the one requested, so a silent
        // fallback to another family fails here. Either of two families will do because Carlito
        // has the same metrics as Calibri.
        const QFontInfo font(pool.label(i).font());
        EXPECT_TRUE(font.family() == "Carlito" || font.family() == "Calibri")
            << font.family().toStdString();
        EXPECT_EQ(font.pixelSize(), 15);
        EXPECT_EQ(font.weight(), QFont::Bold);
        EXPECT_EQ(pool.label(i).textFormat(), Qt::PlainText);
        // With no background fill of its own, a label lets the frame's colour show through behind
        // the caption.
        EXPECT_FALSE(pool.label(i).autoFillBackground());
        EXPECT_EQ(pool.labelColour(i), core::colours::white);

        EXPECT_EQ(pool.textBox(i).palette().color(QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(pool.textBox(i).palette().color(QPalette::Text), QColor(Qt::black));
        EXPECT_FALSE(pool.combo(i).isEditable());
        EXPECT_EQ(pool.combo(i).palette().color(QPalette::Base), QColor(Qt::white));
        EXPECT_EQ(pool.list(i).palette().color(QPalette::Base), QColor(50, 77, 154));
        EXPECT_EQ(pool.list(i).palette().color(QPalette::Text), QColor(Qt::white));
        EXPECT_EQ(pool.list(i).selectionMode(), QAbstractItemView::SingleSelection);
    }
}

TEST_F(PoolTest, CentredLabelsAreCentredForTheirOwnWidthWhateverTheX) {
    // The last argument asks for centring and then x is ignored: -1 here and 500 in the next call
    // must both end up centred. The third label passes false and keeps its x of 264.
    pool.addLabel(0, "Login", -1, 24, true);
    pool.addLabel(1, "Connecting to server please wait...", 500, 24, true);
    pool.addLabel(2, "Username:", 264, 88, false);
    const core::Geometry shortOne = pool.geometry(ControlKind::lbls, 0);
    const core::Geometry longOne = pool.geometry(ControlKind::lbls, 1);

    // The widths have to differ, otherwise one shared left edge could pass for both labels and
    // prove nothing about centring by own width.
    EXPECT_GT(longOne.width, shortOne.width);
    EXPECT_TRUE(isCentred(shortOne)) << shortOne.left << " + " << shortOne.width;
    EXPECT_TRUE(isCentred(longOne)) << longOne.left << " + " << longOne.width;
    EXPECT_EQ(shortOne.top, 24);
    EXPECT_EQ(longOne.top, 24);
    EXPECT_EQ(pool.geometry(ControlKind::lbls, 2),
              (core::Geometry{264, 88, pool.label(2).sizeHint().width(),
                              pool.label(2).sizeHint().height()}));
    for (std::int16_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(pool.visible(ControlKind::lbls, i));
        // Qt reports a widget as visible only when its ancestors are shown too, so this check also
        // needs the shell's window to be open.
        EXPECT_TRUE(pool.label(i).isVisible());
    }
}

TEST_F(PoolTest, CentredLabelKeepsItsPlaceUntilRecentredAndOthersNeverMove) {
    pool.addLabel(0, "Welcome ([User]) Please choose an option", -1, 24, true);
    pool.addLabel(1, "Username:", 264, 88, false);
    const core::Geometry placed = pool.geometry(ControlKind::lbls, 0);

    // Swapping "([User])" for "ann" shortens the caption. The label shrinks on its right side
    // while its left edge stays, which leaves it off centre until recentreLabel is called.
    pool.setText(ControlKind::lbls, 0, "Welcome ann Please choose an option");
    const core::Geometry renamed = pool.geometry(ControlKind::lbls, 0);
    EXPECT_EQ(renamed.left, placed.left);
    EXPECT_LT(renamed.width, placed.width); // still sizes itself to the caption

    pool.recentreLabel(0);
    const core::Geometry recentred = pool.geometry(ControlKind::lbls, 0);
    EXPECT_TRUE(isCentred(recentred)) << recentred.left << " + " << recentred.width;
    // A narrower label that is centred starts further right: in a frame 800 wide, a width of 300
    // gives left 250 and a width of 260 gives left 270.
    EXPECT_GT(recentred.left, placed.left);
    EXPECT_EQ(recentred.top, 24);

    // This label was added without centring, so recentreLabel must leave it at 264, 88 even though
    // its caption has grown.
    pool.setText(ControlKind::lbls, 1, "A much longer caption than before");
    pool.recentreLabel(1);
    EXPECT_EQ(pool.geometry(ControlKind::lbls, 1).left, 264);
    EXPECT_EQ(pool.geometry(ControlKind::lbls, 1).top, 88);
}

TEST_F(PoolTest, CaptionWithCrLfSpansLinesThatStartAtTheSameEdge) {
    pool.addLabel(0, "Short\r\nA longer second line", 10, 10, false);
    pool.addLabel(1, "A longer second line", 10, 100, false);
    const core::Geometry twoLines = pool.geometry(ControlKind::lbls, 0);
    const core::Geometry oneLine = pool.geometry(ControlKind::lbls, 1);

    EXPECT_EQ(twoLines.width, oneLine.width); // the CR draws nothing of its own
    // The two bounds pin the CR LF pair to a single line break. If one line is 18 high, two lines
    // must be at least 34 and less than 54; a break for each character would make three lines. The
    // slack of 2 allows for rounding in line spacing.
    EXPECT_GE(twoLines.height, 2 * oneLine.height - 2);
    EXPECT_LT(twoLines.height, 3 * oneLine.height);
    // The caption is handed back with its CR, so whatever is done to it for drawing must not leak
    // into text().
    EXPECT_EQ(pool.text(ControlKind::lbls, 0), "Short\r\nA longer second line");
}

TEST_F(PoolTest, MaskShowsStarsAndTheNextPlainBoxShowsTheText) {
    pool.addTextBox(1, "abc", 336, 112, 145, 19, false, true);
    EXPECT_TRUE(pool.masked(1));
    // The mask affects only what is displayed; text() on the next line must still give the real
    // characters, since callers read the entry from there.
    EXPECT_EQ(pool.textBox(1).displayText(), "***");
    EXPECT_EQ(pool.text(ControlKind::txts, 1), "abc");
    EXPECT_EQ(pool.geometry(ControlKind::txts, 1), (core::Geometry{336, 112, 145, 19}));

    pool.drawScreen(0, defs);
    EXPECT_TRUE(pool.masked(1)); // the reset leaves the mask to the next addTextBox
    pool.addTextBox(1, "abc", 336, 112, 145, 19, false, false);
    EXPECT_FALSE(pool.masked(1));
    EXPECT_EQ(pool.textBox(1).displayText(), "abc");
}

TEST_F(PoolTest, DisableAllKeepsTheScreenAndTheNextScreenIsEnabledAgain) {
    pool.drawScreen(4, defs);
    pool.setText(ControlKind::txts, 0, "ann");
    // Disabling covers all kinds and indices, including elements that the login screen does not
    // show, and must neither hide anything nor drop typed text.
    pool.disableAll();
    for (const ControlKind kind : kAllKinds) {
        for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
            EXPECT_FALSE(pool.enabled(kind, i)) << kind << "(" << i << ")";
        }
    }
    EXPECT_TRUE(pool.visible(ControlKind::btns, 0));
    EXPECT_EQ(pool.text(ControlKind::btns, 0), "Login");
    EXPECT_EQ(pool.text(ControlKind::txts, 0), "ann");
    EXPECT_EQ(pool.text(ControlKind::lbls, 1), "Username:");

    // Drawing any screen has to enable the whole pool again, not just the elements that screen
    // uses; otherwise one left disabled would turn up dead on a later screen.
    pool.drawScreen(3, defs);
    for (const ControlKind kind : kAllKinds) {
        for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
            EXPECT_TRUE(pool.enabled(kind, i)) << kind << "(" << i << ")";
        }
    }
}

TEST_F(PoolTest, AddListEmptiesTheListAndRowsKeepTheirOrder) {
    pool.addList(0, 10, 20, 249, 210, false);
    // A leftover row, there so that the second addList has something to clear.
    pool.addRow(ControlKind::lists, 0, "stale");
    pool.addList(0, -1, 56, 249, 210, true);
    EXPECT_TRUE(pool.rows(ControlKind::lists, 0).empty());
    EXPECT_TRUE(isCentred(pool.geometry(ControlKind::lists, 0)));
    EXPECT_EQ(pool.geometry(ControlKind::lists, 0).top, 56);

    // Beta goes in before Alpha on purpose: a list that sorted its rows by name would swap them
    // and fail.
    pool.addRow(ControlKind::lists, 0, "Beta (9 ms)");
    pool.addRow(ControlKind::lists, 0, "Alpha (47 ms)");
    EXPECT_EQ(pool.rows(ControlKind::lists, 0),
              (std::vector<std::string>{"Beta (9 ms)", "Alpha (47 ms)"}));
    // Adding rows to a list selects nothing, unlike addCombo, which selects its first row. No
    // selection reads as row -1 and as empty text.
    EXPECT_EQ(pool.selectedRow(ControlKind::lists, 0), -1);
    EXPECT_EQ(pool.text(ControlKind::lists, 0), "");
    pool.setSelectedRow(ControlKind::lists, 0, 1);
    EXPECT_EQ(pool.selectedRow(ControlKind::lists, 0), 1);
    EXPECT_EQ(pool.text(ControlKind::lists, 0), "Alpha (47 ms)");
    pool.setSelectedRow(ControlKind::lists, 0, -1);
    EXPECT_EQ(pool.selectedRow(ControlKind::lists, 0), -1);
    // Two rows make 0 and 1 valid, so 2 is the first index refused, while -1 above is accepted and
    // clears the selection.
    EXPECT_THROW(pool.setSelectedRow(ControlKind::lists, 0, 2), std::out_of_range);
}

TEST_F(PoolTest, AddComboAppendsSelectsTheFirstAndTakesTheToolkitsHeight) {
    pool.addCombo(0, {"2 Players", "3 Players", "4 Players"}, 336, 112, 145, false);
    EXPECT_EQ(pool.text(ControlKind::cbos, 0), "2 Players");
    EXPECT_EQ(pool.selectedRow(ControlKind::cbos, 0), 0);
    // addCombo takes a width but no height; the height comes from the widget's size hint and so
    // depends on the style in use.
    EXPECT_EQ(pool.geometry(ControlKind::cbos, 0),
              (core::Geometry{336, 112, 145, pool.combo(0).sizeHint().height()}));

    pool.addCombo(0, {"more"}, 336, 112, 145, false); // only a screen reset empties it
    EXPECT_EQ(pool.rows(ControlKind::cbos, 0).size(), 4U);
    // Screen 7 fills the same combo itself. Three rows rather than seven show that the reset
    // empties it before the new rows are appended.
    pool.drawScreen(7, defs);
    EXPECT_EQ(pool.rows(ControlKind::cbos, 0),
              (std::vector<std::string>{"2 Players", "3 Players", "4 Players"}));
}

TEST_F(PoolTest, LabelColourIsWhatWasSetUntilTheNextScreen) {
    pool.drawScreen(9, defs);
    pool.setLabelColour(1, core::Colour{1, 2, 3});
    EXPECT_EQ(pool.labelColour(1), (core::Colour{1, 2, 3}));
    // Checks the palette too, so that the colour the pool remembers and the colour Qt paints with
    // stay the same.
    EXPECT_EQ(pool.label(1).palette().color(QPalette::WindowText), QColor(1, 2, 3));
    pool.drawScreen(10, defs);
    EXPECT_EQ(pool.labelColour(1), core::colours::white);
}

TEST_F(PoolTest, TextCrossesTheWidgetBoundaryOneByteACharacter) {
    std::string everyByte;
    // Covers the 224 byte values from 32 to 255 and leaves out the control characters. Each must
    // survive the trip into the widget and back as exactly one byte.
    for (int c = 32; c < 256; ++c) {
        everyByte += static_cast<char>(c);
    }
    pool.addTextBox(0, everyByte, 0, 0, 145, 19, false, false);
    EXPECT_EQ(pool.text(ControlKind::txts, 0), everyByte);
    pool.addLabel(0, "Ren\xE9", 0, 0, false);
    // The byte 0xE9 alone is not valid UTF-8, so the pool must decode it as a single-byte
    // character. In the UTF-8 literal here the same letter takes two bytes.
    EXPECT_EQ(pool.label(0).text(), QString::fromUtf8("René"));
    EXPECT_EQ(pool.text(ControlKind::lbls, 0), "Ren\xE9");
}

TEST_F(PoolTest, ElementsThatDoNotExistAreRefused) {
    // An index outside the pool gives out_of_range, whether too high or negative. A kind that
    // lacks the operation, such as setting text on a combo or reading rows from a label, gives
    // invalid_argument even though element 0 exists.
    EXPECT_THROW(pool.text(ControlKind::lbls, 11), std::out_of_range);
    EXPECT_THROW(pool.setVisible(ControlKind::btns, -1, true), std::out_of_range);
    EXPECT_THROW(pool.setText(ControlKind::cbos, 0, "x"), std::invalid_argument);
    EXPECT_THROW(pool.rows(ControlKind::lbls, 0), std::invalid_argument);

    // Before initControls only element 0 exists; the screen reset works on what exists.
    ui::WindowShell other;
    ui::frameDrawer fresh(other.mainframe());
    EXPECT_THROW(fresh.text(ControlKind::lbls, 1), std::out_of_range);
    // Drawing before initControls must not throw: the reset may touch only the elements that
    // exist, and this screen needs no label beyond number 0.
    fresh.drawScreen(1, defs);
    EXPECT_TRUE(fresh.visible(ControlKind::lbls, 0));
    EXPECT_EQ(fresh.currentScreen(), 1);
}

} // namespace
