// The real window on a machine whose own name resolves nowhere (no hosts entry, no DNS), as in
// a namespace of its own: every connect looks that name up first.
#include "NamelessHost.h"
#include "AtMenu.h"

#include <gtest/gtest.h>

using e2e::AtMenu;

TEST(NamelessHost, TheClientConnectsListsTheServerAndLogsIn) {
    const support::NamelessHost host;
    if (!host.unavailable().empty()) {
        GTEST_SKIP() << host.unavailable();
    }
    AtMenu at([](support::ScriptedServer& s) { s.expectSilence(100); });
    e2e::Client& c = at.c();

    EXPECT_EQ(c.screen(), 6);
    EXPECT_EQ(c.frame().text(core::ControlKind::lbls, 0), "Welcome ann Please choose an option");
    EXPECT_TRUE(e2e::waitDone(at.master));
    EXPECT_EQ(at.master.failure(), "");
    EXPECT_TRUE(e2e::waitDone(at.game));
    EXPECT_EQ(at.game.failure(), "");
    EXPECT_TRUE(c.boxes.empty());
}
