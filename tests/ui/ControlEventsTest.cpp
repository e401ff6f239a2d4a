// Clicks and keys on pooled controls reach the program's handlers with kind and index, and
// nothing a handler does escapes into the event loop.
#include "PoolFixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Kind = core::ControlKind;
using Click = std::pair<Kind, std::int16_t>;
using Key = std::pair<std::int16_t, std::int16_t>;

// Both recorders are installed before a test body runs, so a plain test only acts and then
// compares the vectors. A test that assigns its own handler replaces the recorder, and nothing
// more is recorded for that event until one is assigned again.
class ControlEventsTest : public PoolTest {
protected:
    ControlEventsTest() {
        pool.onClick = [this](Kind kind, std::int16_t index) { clicks.emplace_back(kind, index); };
        pool.onKeyPress = [this](std::int16_t index, std::int16_t key) {
            keys.emplace_back(index, key);
        };
    }

    // An item's rectangle is in viewport coordinates, so the click goes to the viewport and not to
    // the list widget. The row must already have been added.
    void clickRow(std::int16_t list, int row) {
        QListWidget& l = pool.list(list);
        QTest::mouseClick(l.viewport(), Qt::LeftButton, {}, l.visualItemRect(l.item(row)).center());
    }

    // One of every control that raises events, at index 1.
    void placeOneOfEach() {
        // Index 1 and not 0, so a handler that is handed a default index fails the comparison. The
        // list gets a row because clickRow needs one to aim at.
        pool.addLabel(1, "Click here to join", -1, 290, true);
        pool.addButton(1, "Create Account", 10, 10, 100, 33, false);
        pool.addTextBox(1, "", 336, 112, 145, 19, false, false);
        pool.addList(1, 100, 60, 600, 100, false);
        pool.addRow(Kind::lists, 1, "Alpha (47 ms)");
    }

    std::vector<Click> clicks;
    std::vector<Key> keys;
};

TEST_F(ControlEventsTest, ClicksReachOnClickWithKindAndIndex) {
    placeOneOfEach();
    QTest::mouseClick(&pool.label(1), Qt::LeftButton);
    QTest::mouseClick(&pool.button(1), Qt::LeftButton);
    clickRow(1, 0);
    EXPECT_EQ(clicks, (std::vector<Click>{{Kind::lbls, 1}, {Kind::btns, 1}, {Kind::lists, 1}}));
    // The same click must also have selected the row, not merely been reported.
    EXPECT_EQ(pool.selectedRow(Kind::lists, 1), 0);

    // A press on the label released elsewhere is no click.
    QTest::mousePress(&pool.label(1), Qt::LeftButton);
    // The point is in the label's own coordinates, so (-5, -5) lies outside its top left corner.
    // The count stays at the three clicks from above.
    QTest::mouseRelease(&pool.label(1), Qt::LeftButton, {}, QPoint(-5, -5));
    EXPECT_EQ(clicks.size(), 3U);
}

TEST_F(ControlEventsTest, KeysReachOnKeyPressAsCharacterCodesAndAreStillTyped) {
    placeOneOfEach();
    QLineEdit& box = pool.textBox(1);
    struct Press {
        Qt::Key key;
        QString text;
        int code; // -1: no event for the program
    };
    // The expected code comes from the event's text, not from its Qt key: Return and Enter are
    // different keys but both carry "\r" and give 13. The euro sign, 8364, would fit in 16 bits
    // and still must not be reported. Left stands last because it moves the cursor, and a
    // character typed after it would land before the euro sign and change the final text.
    const std::vector<Press> presses = {
        {Qt::Key_A, "a", 97},
        {Qt::Key_Eacute, QString(QChar(0xE9)), 0xE9},
        {Qt::Key_Return, "\r", 13},
        {Qt::Key_Enter, "\r", 13},                     // the keypad's
        {Qt::Key_unknown, QString(QChar(0x20AC)), -1}, // outside Latin-1
        {Qt::Key_Left, "", -1},
    };
    for (const Press& p : presses) {
        SCOPED_TRACE(p.text.toStdString());
        keys.clear();
        // Building the event by hand lets key and text be chosen separately. sendEvent delivers it
        // before returning, so keys can be checked at once.
        QKeyEvent event(QEvent::KeyPress, p.key, Qt::NoModifier, p.text);
        QApplication::sendEvent(&box, &event);
        if (p.code < 0) {
            EXPECT_TRUE(keys.empty());
        } else {
            EXPECT_EQ(keys, (std::vector<Key>{{1, static_cast<std::int16_t>(p.code)}}));
        }
    }
    // The filter only listens: the box still takes every character.
    EXPECT_EQ(box.text(), QString::fromUtf8("aé€"));
}

TEST_F(ControlEventsTest, DisabledControlsRaiseNothing) {
    placeOneOfEach();
    // Placing comes before disabling, so the silence is due to the disabling: the tests above get
    // events from the same controls while they are enabled.
    pool.disableAll();
    QTest::mouseClick(&pool.label(1), Qt::LeftButton);
    QTest::mouseClick(&pool.button(1), Qt::LeftButton);
    clickRow(1, 0);
    QTest::keyClick(&pool.textBox(1), Qt::Key_Return);
    EXPECT_TRUE(clicks.empty());
    EXPECT_TRUE(keys.empty());
}

TEST_F(ControlEventsTest, AFailingHandlerEndsOnlyItsOwnStep) {
    placeOneOfEach();
    pool.onClick = [](Kind, std::int16_t) { throw std::runtime_error("send failed"); };
    // An int is not a std::exception, so a handler guard that catches only that type would let
    // this one through.
    pool.onKeyPress = [](std::int16_t, std::int16_t) { throw 42; };
    QTest::mouseClick(&pool.label(1), Qt::LeftButton);
    QTest::mouseClick(&pool.button(1), Qt::LeftButton);
    clickRow(1, 0);
    QTest::keyClick(&pool.textBox(1), Qt::Key_Return);

    // With the recorder back, exactly one entry shows that the button still delivers after its
    // earlier click ended in an exception.
    pool.onClick = [this](Kind kind, std::int16_t index) { clicks.emplace_back(kind, index); };
    QTest::mouseClick(&pool.button(1), Qt::LeftButton);
    EXPECT_EQ(clicks, (std::vector<Click>{{Kind::btns, 1}}));
}

TEST_F(ControlEventsTest, AHandlerMayRedrawTheScreenFromInsideItsEvent) {
    // Screen 3's Login button draws screen 4; a lobby row that redraws the lobby empties the
    // list it was clicked in; Enter in a form draws screen 3 again.
    pool.onClick = [this](Kind kind, std::int16_t) {
        // The handler runs while the clicked control is still handling its mouse event, so the
        // redraw must leave that widget usable until the event returns.
        pool.drawScreen(kind == Kind::btns ? 4 : 8, defs);
    };
    pool.onKeyPress = [this](std::int16_t, std::int16_t) { pool.drawScreen(3, defs); };

    pool.drawScreen(3, defs);
    QTest::mouseClick(&pool.button(0), Qt::LeftButton);
    EXPECT_EQ(pool.currentScreen(), 4);
    EXPECT_TRUE(pool.visible(Kind::btns, 0));
    EXPECT_EQ(pool.text(Kind::btns, 0), "Login");

    // The last entry is not shown, so this list gives one row. Finding one row again after the
    // click shows that the redraw replaced the rows and did not append to them.
    defs.gameList = {"Arena.bob.2.4.38", ""};
    pool.drawScreen(8, defs);
    clickRow(0, 0);
    EXPECT_EQ(pool.currentScreen(), 8);
    EXPECT_EQ(pool.rows(Kind::lists, 0).size(), 1U);

    // Screen 3 has no text boxes, so the box that is handling the key is hidden by its own event.
    pool.drawScreen(4, defs);
    QTest::keyClick(&pool.textBox(1), Qt::Key_Return);
    EXPECT_EQ(pool.currentScreen(), 3);
    EXPECT_FALSE(pool.visible(Kind::txts, 1));
}

} // namespace
