// The window and its frame: fixed sizes, place and colours as drawn.
#include "WindowShell.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {

TEST(WindowShell, FixedWindowWithTheFrameInsetAndBothColoursDrawn) {
    ui::WindowShell shell;
    shell.window().show();
    EXPECT_EQ(shell.window().minimumSize(), QSize(832, 352));
    EXPECT_EQ(shell.window().maximumSize(), QSize(832, 352));
    EXPECT_EQ(shell.mainframe().parentWidget(), &shell.window());
    EXPECT_EQ(shell.mainframe().geometry(), QRect(16, 16, 800, 320));

    // Grabbing paints the window with its child widgets, so the points below test drawn pixels and
    // not just stored geometry.
    const QImage image = shell.window().grab().toImage();
    ASSERT_EQ(image.size(), QSize(832, 352));
    const QColor window(16, 32, 108);
    const QColor frame(50, 77, 154);
    for (const QPoint p : {QPoint(0, 0), QPoint(15, 15), QPoint(831, 351), QPoint(816, 336)}) {
        EXPECT_EQ(image.pixelColor(p), window) << p.x() << "," << p.y();
    }
    // The frame covers x 16 to 815 and y 16 to 335, so its outermost corners are tested here,
    // while (15, 15) and (816, 336) above lie one step outside.
    for (const QPoint p : {QPoint(16, 16), QPoint(416, 176), QPoint(815, 335)}) {
        EXPECT_EQ(image.pixelColor(p), frame) << p.x() << "," << p.y();
    }
}

} // namespace
