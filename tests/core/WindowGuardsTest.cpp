#include "ScriptedWindow.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using core::Nesting;

// A box opened from inside another of the same purpose is not shown; one of another purpose
// is, and once the outer box closes the purpose is free again.
TEST(WindowGuards, OneBoxPerPurposeAtATime) {
    support::ScriptedWindow window;
    std::vector<bool> nestedShown;
    window.whileBoxOpen = [&](const support::ShownBox& box) {
        if (box.text != "outer") {
            return;
        }
        nestedShown.push_back(window.messageBoxOnce(Nesting::replyBox, "same"));
        nestedShown.push_back(window.messageBoxOnce(Nesting::badTimeBox, "other"));
    };

    EXPECT_TRUE(window.messageBoxOnce(Nesting::replyBox, "outer"));
    EXPECT_EQ(nestedShown, (std::vector<bool>{false, true}));
    ASSERT_EQ(window.boxes.size(), 2u);
    EXPECT_EQ(window.boxes[1].text, "other");
    EXPECT_FALSE(window.running(Nesting::replyBox));

    window.whileBoxOpen = nullptr;
    EXPECT_TRUE(window.messageBoxOnce(Nesting::replyBox, "again"));
    EXPECT_EQ(window.boxes.size(), 3u);
}

TEST(WindowGuards, NestedPassOfSamePurposeDoesNothing) {
    support::ScriptedWindow window;
    bool nestedRan = true;
    window.onProcessEvents = [&] {
        window.onProcessEvents = nullptr;
        nestedRan = window.processEventsOnceUnlessRunning(Nesting::relayPass);
    };
    EXPECT_TRUE(window.processEventsOnceUnlessRunning(Nesting::relayPass));
    EXPECT_FALSE(nestedRan);
    EXPECT_EQ(window.processCalls, 1);
    EXPECT_FALSE(window.running(Nesting::relayPass));
}

// Scopes nest, and an exception leaving one still ends it.
TEST(WindowGuards, RunningScopeRestoresOuterState) {
    support::ScriptedWindow window;
    {
        core::WindowFacilities::Running outer(window, Nesting::latencyProbe);
        { core::WindowFacilities::Running inner(window, Nesting::latencyProbe); }
        EXPECT_TRUE(window.running(Nesting::latencyProbe));
    }
    EXPECT_FALSE(window.running(Nesting::latencyProbe));

    window.whileBoxOpen = [](const support::ShownBox&) { throw 1; };
    EXPECT_THROW(window.messageBoxOnce(Nesting::badTimeBox, "x"), int);
    EXPECT_FALSE(window.running(Nesting::badTimeBox));
}

} // namespace
