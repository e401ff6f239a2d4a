// The screens: exactly their controls, the button pair, the lobby rows and columns, the slots.
#include "PoolFixture.h"

#include <QImage>
#include <QPixmap>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

using Kind = core::ControlKind;

// Stands for a computed left edge. The test then applies isCentred to the real geometry instead of
// comparing the number.
constexpr int kCentred = -1;
const core::Colour kWhite = core::colours::white;

// One expected control. Trailing members may be left out: a zero width or height is not compared,
// and colour and masked are compared only for labels and text boxes.
struct Shown {
    Kind kind;
    std::int16_t index;
    std::string text;
    int left; // kCentred: centred for its own width
    int top;
    int width = 0; // 0: the control's own size
    int height = 0;
    core::Colour colour = kWhite; // labels
    bool masked = false;          // text boxes
    bool visible = true;          // a control the screen places and then hides
};

// An empty control list means a blank screen, which is also what numbers such as 11 and -1 must
// give.
struct ScreenCase {
    std::int32_t number;
    std::vector<Shown> controls;
};

// GoogleTest finds this through the type's namespace and uses it to describe the parameter when a
// test fails.
void PrintTo(const ScreenCase& c, std::ostream* out) {
    *out << "screen " << c.number;
}

// Must stay above kScreens, which copies it during initialisation: such objects in one source file
// are initialised from top to bottom.
const std::string kInstructions = "Instructions:\r\n\r\n1) Launch Quorbel\r\n2) Configure your "
                                  "controls\r\n3) Click Network Game\r\n4) Type the address "
                                  "127.0.0.1\r\n5) Press OK to connect.";

// Screens 4 and 5 differ only in heading and button caption. Of the two text boxes, only the
// second is masked.
std::vector<Shown> credentials(const std::string& heading, const std::string& action) {
    return {{Kind::lbls, 0, heading, kCentred, 24},
            {Kind::lbls, 1, "Username:", 264, 88},
            {Kind::lbls, 2, "Password:", 264, 112},
            {Kind::txts, 0, "", 336, 88, 145, 19},
            {Kind::txts, 1, "", 336, 112, 145, 19, kWhite, true},
            {Kind::btns, 0, action, 384, 144, 100, 25}};
}

// The four slot labels, 15 pixels apart, as they look when defs has been left as constructed:
// placed and visible, but without a caption.
std::vector<Shown> emptySlots() {
    return {{Kind::lbls, 1, "", 10, 60},
            {Kind::lbls, 2, "", 10, 75},
            {Kind::lbls, 3, "", 10, 90},
            {Kind::lbls, 4, "", 10, 105}};
}

// Appends b to a copy of a. The order is of no importance, since the test looks controls up by
// kind and index, but an index present in both would let the later entry win.
std::vector<Shown> with(std::vector<Shown> a, const std::vector<Shown>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each row is the complete screen: a pooled control that is not listed is required to be hidden
// and reset. A new control on a screen therefore needs an entry here, even if it is invisible at
// first, like the Start Game button of screen 9.
const std::vector<ScreenCase> kScreens = {
    {0, {}},
    {1, {{Kind::lbls, 0, "Connecting to server please wait...", kCentred, 154}}},
    {2,
     {{Kind::lbls, 0, "Please select a server", kCentred, 10},
      {Kind::lbls, 1, "Click here to join", kCentred, 290},
      {Kind::lists, 0, "", kCentred, 56, 249, 210}}},
    {3,
     {{Kind::lbls, 0, "Welcome to the quorbel lobby.\r\nPlease login or create an account",
       kCentred, 24},
      {Kind::btns, 0, "Login", 297, 176, 100, 33},
      {Kind::btns, 1, "Create Account", 403, 176, 100, 33}}},
    {4, credentials("Enter login information to proceed.", "Login")},
    {5, credentials("Create an account to quorbel lobby.", "Create Account")},
    {6,
     {{Kind::lbls, 0, "Welcome ([User]) Please choose an option", kCentred, 24},
      {Kind::btns, 0, "Create a Game", 297, 176, 100, 25},
      {Kind::btns, 1, "Join the Lobby", 403, 176, 100, 25}}},
    {7,
     {{Kind::lbls, 0, "Please enter game information", kCentred, 12},
      {Kind::lbls, 1, "Game Name:", 244, 88},
      {Kind::lbls, 2, "Player Count:", 244, 112},
      {Kind::txts, 0, "", 336, 88, 145, 19},
      {Kind::cbos, 0, "2 Players", 336, 112, 145},
      {Kind::btns, 0, "Create Game", 384, 144, 100, 25},
      {Kind::btns, 1, "Back", 280, 144, 100, 25}}},
    {8,
     {{Kind::lbls, 0, "Welcome to the lobby", kCentred, 12},
      {Kind::lbls, 1, "Game Name", 103, 40},
      {Kind::lbls, 2, "Player Name", 403, 40},
      {Kind::lbls, 3, "Players", 503, 40},
      {Kind::lbls, 4, "Latency", 618, 40},
      {Kind::btns, 0, "Leave Lobby", kCentred, 280, 100, 25},
      {Kind::lists, 0, "", 100, 60, 600, 220}}},
    {9, with({{Kind::lbls, 0, "Welcome to the Game Room", kCentred, 12},
              {Kind::lbls, 5, kInstructions, kCentred, 84, 0, 0, core::colours::waiting},
              {Kind::btns, 0, "Start Game", kCentred, 244, 100, 25, kWhite, false, false},
              {Kind::btns, 1, "Leave Game", kCentred, 273, 100, 25}},
             emptySlots())},
    {10, with({{Kind::lbls, 0, "QRB should be operational at this stage.", kCentred, 12},
               {Kind::lbls, 5, "Enjoy your game, and have fun.", kCentred, 154, 0, 0,
                core::colours::ready}},
              emptySlots())},
    {11, {}},
    {-1, {}},
};

class ScreenContents : public testing::TestWithParam<ScreenCase>, protected PoolWindow {
protected:
    // The game room as the handlers leave it, and every other element carrying something.
    void dirtyEverything() {
        // Has to come first, because drawing a screen resets what was there before. It fills
        // labels 0 to 5 and buttons 0 and 1, which is why the loops below start at 6 for labels
        // and 2 for buttons.
        pool.drawScreen(9, defs);
        pool.setText(Kind::lbls, 1, "ann");
        pool.setLabelColour(1, core::colours::ready);
        // Screen 9 places this button hidden and disabled. Turning both round means that drawing
        // screen 9 again has to restore them.
        pool.setVisible(Kind::btns, 0, true);
        pool.setEnabled(Kind::btns, 0, true);
        for (std::int16_t i = 6; i < core::kPoolSize; ++i) {
            pool.addLabel(i, "stale", 5, 5, false);
            pool.setLabelColour(i, core::colours::red);
        }
        for (std::int16_t i = 2; i < core::kPoolSize; ++i) {
            pool.addButton(i, "stale", 5, 5, 10, 10, false);
        }
        // No text box, combo or list is left untouched, so a reset that covers only the indices
        // used by the screens is caught.
        for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
            pool.addTextBox(i, "stale", 5, 5, 10, 10, false, true);
            pool.addCombo(i, {"stale"}, 5, 5, 10, false);
            pool.addList(i, 5, 5, 10, 10, false);
            pool.addRow(Kind::lists, i, "stale");
            // Disabled on purpose: the next screen must enable the boxes again, including those it
            // does not show.
            pool.setEnabled(Kind::txts, i, false);
        }
    }
};

TEST_P(ScreenContents, ShowsExactlyItsControlsAndNothingOfTheScreenBefore) {
    const ScreenCase& screen = GetParam();
    dirtyEverything();
    pool.drawScreen(screen.number, defs);
    EXPECT_EQ(pool.currentScreen(), screen.number);

    // The pointers refer into the test parameter, which outlives the map.
    std::map<std::pair<Kind, std::int16_t>, const Shown*> expected;
    for (const Shown& c : screen.controls) {
        expected[{c.kind, c.index}] = &c;
    }
    // Walks the whole pool and not just the expected controls, so a leftover at any index is
    // found.
    for (const Kind kind : kAllKinds) {
        for (std::int16_t i = 0; i < core::kPoolSize; ++i) {
            SCOPED_TRACE(testing::Message() << kind << "(" << i << ")");
            const auto found = expected.find({kind, i});
            // An unused control must be hidden yet enabled, at the origin and without content, so
            // that the next screen to place it inherits nothing.
            if (found == expected.end()) {
                EXPECT_FALSE(pool.visible(kind, i));
                EXPECT_TRUE(pool.enabled(kind, i));
                EXPECT_EQ(pool.geometry(kind, i).left, 0);
                EXPECT_EQ(pool.geometry(kind, i).top, 0);
                // Combos and lists keep their content as rows, so they are checked for having none
                // instead of for empty text.
                if (kind == Kind::cbos || kind == Kind::lists) {
                    EXPECT_TRUE(pool.rows(kind, i).empty());
                } else {
                    EXPECT_EQ(pool.text(kind, i), "");
                }
                if (kind == Kind::lbls) {
                    EXPECT_EQ(pool.labelColour(i), kWhite);
                }
                continue;
            }
            const Shown& c = *found->second;
            EXPECT_EQ(pool.visible(kind, i), c.visible);
            // Enabled is expected to follow visible: a control that a screen places and hides is
            // disabled too, unlike an unused one, which is hidden but enabled.
            EXPECT_EQ(pool.enabled(kind, i), c.visible);
            EXPECT_EQ(pool.text(kind, i), c.text);
            const core::Geometry g = pool.geometry(kind, i);
            // For an odd width the exact centre falls on a half pixel. The 249 wide list of screen
            // 2 may stand at 275 or 276, as 2 * 275 + 249 is 799 and 2 * 276 + 249 is 801, and
            // both pass.
            if (c.left == kCentred) {
                EXPECT_TRUE(isCentred(g)) << g.left << " + " << g.width;
            } else {
                EXPECT_EQ(g.left, c.left);
            }
            EXPECT_EQ(g.top, c.top);
            if (c.width != 0) {
                EXPECT_EQ(g.width, c.width);
            }
            if (c.height != 0) {
                EXPECT_EQ(g.height, c.height);
            }
            if (kind == Kind::lbls) {
                EXPECT_EQ(pool.labelColour(i), c.colour);
            }
            if (kind == Kind::txts) {
                EXPECT_EQ(pool.masked(i), c.masked);
            }
            if (kind == Kind::lists) {
                // defs holds no games here, so any row would be the stale one from
                // dirtyEverything.
                EXPECT_TRUE(pool.rows(kind, i).empty());
            }
            if (kind == Kind::cbos) {
                EXPECT_EQ(pool.rows(kind, i),
                          (std::vector<std::string>{"2 Players", "3 Players", "4 Players"}));
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryScreen, ScreenContents, testing::ValuesIn(kScreens));

// What Tab reaches, in order: the controls a user may tab to, from the start of the chain.
std::vector<QWidget*> tabChain(QWidget& window) {
    std::vector<QWidget*> chain;
    // Qt's focus chain is a ring that also holds hidden and disabled widgets, so the walk ends on
    // coming back to the window itself.
    for (QWidget* w = window.nextInFocusChain(); w != &window; w = w->nextInFocusChain()) {
        // isVisible is true only if the window is shown as well, which the PoolWindow constructor
        // sees to. The mask is needed because a policy such as StrongFocus combines TabFocus with
        // other bits.
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) != 0) {
            chain.push_back(w);
        }
    }
    return chain;
}

TEST_F(PoolTest, TabGoesThroughTheFieldsInOrderThenTheButtons) {
    const struct Case {
        std::int32_t screen;
        std::vector<std::pair<Kind, std::int16_t>> order;
    } cases[] = {
        {3, {{Kind::btns, 0}, {Kind::btns, 1}}},
        {4, {{Kind::txts, 0}, {Kind::txts, 1}, {Kind::btns, 0}}},
        {5, {{Kind::txts, 0}, {Kind::txts, 1}, {Kind::btns, 0}}},
        {7, {{Kind::txts, 0}, {Kind::cbos, 0}, {Kind::btns, 0}, {Kind::btns, 1}}},
        {8, {{Kind::lists, 0}, {Kind::btns, 0}}},
    };
    // All cases share one pool, so a control left reachable by an earlier screen would appear as
    // an extra entry in a later chain.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "screen " << c.screen);
        pool.drawScreen(c.screen, defs);
        std::vector<QWidget*> expected;
        for (const auto& [kind, index] : c.order) {
            // Widgets are compared by address: the chain must hold these very controls, in this
            // order and with nothing in between.
            expected.push_back(&pool.widget(kind, index));
        }
        EXPECT_EQ(tabChain(shell.window()), expected);
    }
}

TEST_F(PoolTest, ButtonPairStandsSideBySideSymmetricAboutTheCentre) {
    for (const std::int32_t screen : {3, 6}) {
        SCOPED_TRACE(testing::Message() << "screen " << screen);
        pool.drawScreen(screen, defs);
        const core::Geometry left = pool.geometry(Kind::btns, 0);
        const core::Geometry right = pool.geometry(Kind::btns, 1);
        EXPECT_EQ(left.top, right.top);
        // From the right edge of the first button to the left edge of the second: 403 - (297 +
        // 100) = 6.
        const int gap = right.left - (left.left + left.width);
        EXPECT_GE(gap, 4);
        EXPECT_LE(gap, 6);
        // The left margin equals the right one exactly when these three add up to the frame's 800
        // pixels: 297 + 403 + 100.
        EXPECT_EQ(left.left + right.left + right.width, 800);
    }
}

// Game entries separate their fields with dots. The expected rows separate columns with tabs and
// join the third and fourth fields as "2/4". The name becomes part of the test's name, so it must
// be unique and alphanumeric.
struct LobbyCase {
    const char* name;
    std::vector<std::string> gameList;
    std::vector<std::string> rows;
};

void PrintTo(const LobbyCase& c, std::ostream* out) {
    *out << c.name;
}

class LobbyRows : public testing::TestWithParam<LobbyCase>, protected PoolWindow {};

TEST_P(LobbyRows, ShowEveryEntryButTheLast) {
    // Must be set before drawScreen, which fills the rows from it.
    defs.gameList = GetParam().gameList;
    pool.drawScreen(8, defs);
    EXPECT_EQ(pool.rows(Kind::lists, 0), GetParam().rows);
}

// The last entry is dropped whatever it holds, and the others keep their order. An empty first
// entry blanks the list, while an empty one further on still takes up a row of bare separators.
// The first player count is shown as a number if it can be read as one, so "03" becomes 3, but
// "two" and the too large 99999999999 stay as written.
INSTANTIATE_TEST_SUITE_P(
    GameLists, LobbyRows,
    testing::Values(
        LobbyCase{"one", {"Arena.bob.2.4.38", ""}, {"Arena\tbob\t2/4\t38"}},
        LobbyCase{"emptyOnly", {""}, {}}, LobbyCase{"none", {}, {}},
        LobbyCase{"threeInOrder",
                  {"C.c.1.2.30", "A.a.2.4.10", "B.b.3.3.20", ""},
                  {"C\tc\t1/2\t30", "A\ta\t2/4\t10", "B\tb\t3/3\t20"}},
        LobbyCase{"lastRealEntryHidden",
                  {"Arena.bob.2.4.38", "Duel.ann.1.2.12"},
                  {"Arena\tbob\t2/4\t38"}},
        LobbyCase{"firstEmptyHidesAll", {"", "Arena.bob.2.4.38", ""}, {}},
        LobbyCase{"leadingZero", {"Arena.bob.03.4.38", ""}, {"Arena\tbob\t3/4\t38"}},
        LobbyCase{"extraFieldsIgnored", {"Arena.bob.2.4.38.10.0.0.1", ""}, {"Arena\tbob\t2/4\t38"}},
        // Malformed entries keep their row, so row numbers still match gameList.
        LobbyCase{"fewFields",
                  {"Arena.bob", "Duel.ann.1.2.12", ""},
                  {"Arena\tbob\t/\t", "Duel\tann\t1/2\t12"}},
        LobbyCase{"notANumber",
                  {"Arena.bob.two.4.38", "Huge.x.99999999999.4.1", ""},
                  {"Arena\tbob\ttwo/4\t38", "Huge\tx\t99999999999/4\t1"}},
        LobbyCase{"emptyMiddleEntry",
                  {"A.a.1.2.3", "", "B.b.2.2.4", ""},
                  {"A\ta\t1/2\t3", "\t\t/\t", "B\tb\t2/2\t4"}}),
    [](const testing::TestParamInfo<LobbyCase>& info) { return info.param.name; });

// Left edges (in the list's coordinates) of the runs of text pixels in row 0, a run starting
// after a gap of more than 12 blank pixels.
std::vector<int> textRunStarts(QListWidget& list) {
    // visualItemRect answers in viewport coordinates, while the grabbed image starts at the list's
    // own corner, frame included. The shift brings both to the same origin.
    const QRect row = list.visualItemRect(list.item(0)).translated(list.viewport()->pos());
    const QRect inside = list.viewport()->geometry();
    const QImage image = list.grab().toImage();
    std::vector<int> starts;
    // Far enough to the left that the first lit column starts a run wherever it is.
    int lastLit = -100;
    for (int x = inside.left(); x <= inside.right(); ++x) {
        bool lit = false;
        // One bright pixel is enough to call the column lit, so the scan down the row stops there.
        for (int y = row.top(); y <= row.bottom() && !lit; ++y) {
            lit = qRed(image.pixel(x, y)) > 150; // white text on the blue background
        }
        if (lit) {
            // Gaps between letters must not split a word. With the last lit column at 40, a lit
            // column at 52 continues the run and one at 53 starts a new one.
            if (x - lastLit > 12) {
                starts.push_back(x);
            }
            // Moves on with each lit column, so the distance is measured from the end of a run and
            // not from its start.
            lastLit = x;
        }
    }
    return starts;
}

TEST_F(PoolTest, LobbyColumnsStartUnderTheirHeaders) {
    defs.gameList = {"Mm.Mm.2.4.Mm", ""};
    pool.drawScreen(8, defs);
    QListWidget& list = pool.list(0);
    const std::vector<int> starts = textRunStarts(list);
    // An assertion that ends the test, because the loop below reads four entries.
    ASSERT_EQ(starts.size(), 4U);
    for (std::int16_t column = 0; column < 4; ++column) {
        // Labels 1 to 4 are the column headers, so column 0 belongs to label 1. With the list at
        // 100 and that header at 103, the text has to start between 1 and 5 in the list's
        // coordinates.
        const int header = pool.geometry(Kind::lbls, static_cast<std::int16_t>(column + 1)).left;
        EXPECT_NEAR(list.x() + starts[static_cast<std::size_t>(column)], header, 2)
            << "column " << column;
    }

    // The stops stay with the list when another screen uses it in between.
    pool.drawScreen(2, defs);
    // Screen 2 places the same list 0 at another position and width. Back on screen 8 the text
    // must start at exactly the same columns.
    pool.drawScreen(8, defs);
    EXPECT_EQ(textRunStarts(pool.list(0)), starts);
}

// A roster is a comma separated text whose first piece is no player, followed by pieces of the
// form flag:name. Element 0 of captions and colours belongs to label 1.
struct SlotCase {
    const char* name;
    std::int32_t playerCount;
    std::string roster;
    std::array<std::string, 4> captions;
    std::array<core::Colour, 4> colours;
};

void PrintTo(const SlotCase& c, std::ostream* out) {
    *out << c.name;
}

class InGameSlots : public testing::TestWithParam<SlotCase>, protected PoolWindow {};

TEST_P(InGameSlots, ShowTheRosterOverEmptySlots) {
    const SlotCase& c = GetParam();
    // Both values have to be in place before the draw: the roster names players, and playerCount
    // decides how many slots without one read "--Empty--".
    defs.playerCount = c.playerCount;
    defs.lastRoster = c.roster;
    pool.drawScreen(10, defs);
    for (std::int16_t slot = 1; slot <= 4; ++slot) {
        SCOPED_TRACE(testing::Message() << "slot " << slot);
        const auto at = static_cast<std::size_t>(slot - 1);
        EXPECT_TRUE(pool.visible(Kind::lbls, slot));
        EXPECT_EQ(pool.text(Kind::lbls, slot), c.captions[at]);
        EXPECT_EQ(pool.labelColour(slot), c.colours[at]);
    }
    // Label 5 follows directly after the slots, so a fifth roster name written without a limit
    // would overwrite this text.
    EXPECT_EQ(pool.text(Kind::lbls, 5), "Enjoy your game, and have fun.");
    EXPECT_EQ(pool.labelColour(5), core::colours::ready);
    EXPECT_TRUE(isCentred(pool.geometry(Kind::lbls, 5)));
    // With twelve players, further names would end up in these labels. They must stay hidden and
    // empty.
    for (std::int16_t i = 6; i < core::kPoolSize; ++i) {
        EXPECT_FALSE(pool.visible(Kind::lbls, i));
        EXPECT_EQ(pool.text(Kind::lbls, i), "");
    }
}

constexpr core::Colour kGreen = core::colours::ready;
constexpr core::Colour kRed = core::colours::red;

// In twoOfThree the first piece "ok" and the empty piece after the last comma are skipped, ann and
// bob take slots 1 and 2, slot 3 is within the count and reads "--Empty--", and slot 4 stays
// blank. Without the closing comma "1:ann" is itself the last piece and is dropped. The flag "01"
// counts as 1 and gives green, "x" gives red. A negative count yields no placeholders, but a named
// player still appears.
INSTANTIATE_TEST_SUITE_P(
    Rosters, InGameSlots,
    testing::Values(
        SlotCase{"twoOfThree",
                 3,
                 "ok,1:ann,0:bob,",
                 {"ann", "bob", "--Empty--", ""},
                 {kGreen, kRed, kWhite, kWhite}},
        SlotCase{"noRoster",
                 4,
                 "",
                 {"--Empty--", "--Empty--", "--Empty--", "--Empty--"},
                 {kWhite, kWhite, kWhite, kWhite}},
        SlotCase{"lastPieceNeverShown",
                 2,
                 "ok,1:ann",
                 {"--Empty--", "--Empty--", "", ""},
                 {kWhite, kWhite, kWhite, kWhite}},
        SlotCase{"flagReadAsNumber",
                 2,
                 "ok,01:ann,x:bob,",
                 {"ann", "bob", "", ""},
                 {kGreen, kRed, kWhite, kWhite}},
        // A piece without ":" is a name that is not ready; extra ":" fields are ignored.
        SlotCase{"pieceWithoutFlag",
                 2,
                 "ok,ann,1:bob:extra,",
                 {"ann", "bob", "", ""},
                 {kRed, kGreen, kWhite, kWhite}},
        // Only lbls 1..4 are slots, whatever playerCount and the roster say.
        SlotCase{"moreThanFour",
                 12,
                 "ok,1:a,1:b,1:c,1:d,1:e,1:f,1:g,1:h,1:i,1:j,1:k,1:l,",
                 {"a", "b", "c", "d"},
                 {kGreen, kGreen, kGreen, kGreen}},
        SlotCase{
            "negativeCount", -3, "ok,0:ann,", {"ann", "", "", ""}, {kRed, kWhite, kWhite, kWhite}}),
    [](const testing::TestParamInfo<SlotCase>& info) { return info.param.name; });

} // namespace
