// Names that are valid in no code page (every byte value, broken UTF-8 sequences) shown by the
// window exactly as they came, and a join text of every byte value sent back unchanged.
#include "FaultyRoad.h"

#include <gtest/gtest.h>

using faults::Road;
using faults::Stop;
using faults::Window;
using namespace std::string_literals;

namespace {

// Every byte value but the separators that would cut the text, then sequences no UTF-8 decoder
// accepts: a lone continuation, an overlong slash, a surrogate, a five-byte form, a cut-off one.
std::string hostileName(const std::string& separators) {
    std::string name;
    for (int b = 0; b < 256; ++b) {
        if (separators.find(static_cast<char>(b)) == std::string::npos) {
            name += static_cast<char>(b);
        }
    }
    return name + "\x80\xC0\xAF\xED\xA0\x80\xF8\x88\x80\x80\x80\xE2\x28\xA1\xC3"s;
}

TEST(ByteValues, LobbyEntriesAndRostersShowEveryByteAndTheJoinGoesBackUnchanged) {
    const std::string game = hostileName(",|.");
    const std::string join = hostileName(",|.");
    const std::string player = hostileName(",:");
    Road road(Stop::lobby9);
    road.script([&](support::ScriptedServer& s) {
        road.sendEach(s, {"ok,1," + game + ".bob.1.2.38." + join + "|"});
        s.expect(join);
        road.sendEach(s, {"ok,1:" + player + ":1,"});
    });
    ASSERT_TRUE(road.drive());
    Window& c = road.c();

    road.release();
    ASSERT_TRUE(support::qtPumpUntil(
        [&] { return c.rows().size() == 1U && c.rows()[0] != "Arena\tbob\t1/2\t38"; }));
    EXPECT_EQ(support::hexBytes(c.rows()[0]), support::hexBytes(game + "\tbob\t1/2\t38"));
    c.clickRow(0);
    ASSERT_TRUE(c.reach(core::state::gameRoom, 9));
    EXPECT_EQ(support::hexBytes(c.frame().text(core::ControlKind::lbls, 1)),
              support::hexBytes(player));
    EXPECT_EQ(c.frame().labelColour(1), core::colours::ready);
    EXPECT_TRUE(faults::waitDone(road.game));
    EXPECT_EQ(road.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
    EXPECT_EQ(c.ended, 0);
}

} // namespace
