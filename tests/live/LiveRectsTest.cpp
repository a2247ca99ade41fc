/*
 * Checks how a live rectangle in percent (position X and Y, then size X and Y) maps to a
 * move-and-size box on screen and back. It also covers how dragging, double clicks and the wheel
 * change the rectangle, and that the values reach the pre and post fields of a live effect.
 */
#include "live/LiveRects.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

TEST(LiveRects, PercentToInnerRectangleAndBack) {
    // Outer 300 x 150: the screen is 100 x 50 pixels in the middle.
    const TLiveRectValues centred;
    // At 100 % the screen is a third of the outer width and height, centred: Left 100, Width 100.
    const TMoveSizeBox box = LiveRectBox(300, 150, centred);
    EXPECT_DOUBLE_EQ(box.Inner.Left, 100);
    EXPECT_DOUBLE_EQ(box.Inner.Width, 100);
    const TLiveRectValues v{50, -20, 150, 60};
    EXPECT_EQ(LiveRectOf(LiveRectBox(600, 300, v)), v);
    // Half a screen right is 50 % of 4095.
    const TMoveSizeBox right = LiveRectBox(300, 150, {50, 0, 100, 100});
    // Position is in percent of the screen size: 50 moves the 100-pixel screen by 50 pixels, to
    // Left 150.
    EXPECT_DOUBLE_EQ(right.Inner.Left, 150);
}

TEST(LiveRects, EdgeDragResizesSymmetrically) {
    TMoveSizeBox box = LiveRectBox(300, 150, {});
    TMoveSizeDrag drag;
    drag.Press(box, nullptr, 200, 75); // the right edge
    // The right edge sits at 100 + 100 = 200; dragging it 25 pixels out grows both sides by 25, so
    // the width goes to 150 pixels (150 %) with the centre kept.
    drag.Move(225, 75, false);
    EXPECT_EQ(LiveRectOf(box), (TLiveRectValues{0, 0, 150, 100}));
    drag.Press(box, nullptr, 150, 75); // inside: the whole rectangle
    // 10 pixels on a 100-pixel screen is PosX 10.
    drag.Move(160, 75, false);
    EXPECT_EQ(LiveRectOf(box).PosX, 10);
}

TEST(LiveRects, DoubleClickAndWheel) {
    TLiveRectValues v{30, 40, 150, 90};
    // The first double click resets the size to 100 % and keeps the position; the second resets
    // the position too.
    v = LiveRectDoubleClick(v);
    EXPECT_EQ(v, (TLiveRectValues{30, 40, 100, 100}));
    v = LiveRectDoubleClick(v);
    EXPECT_EQ(v, (TLiveRectValues{0, 0, 100, 100}));
    // A wheel step of 120 changes SizeY by 1; zero leaves it as it is.
    EXPECT_EQ(LiveRectWheel({0, 0, 200, 150}, 120), (TLiveRectValues{0, 0, 200, 151}));
    EXPECT_EQ(LiveRectWheel({0, 0, 10, 11}, -120), (TLiveRectValues{0, 0, 10, 10}));
    EXPECT_EQ(LiveRectWheel({0, 0, 50, 50}, 0), (TLiveRectValues{0, 0, 50, 50}));
}

TEST(LiveRects, ValuesGoToTheLiveEffect) {
    TLiveEffect e;
    SetLiveRect(e, TLiveRectKind::Pre, {1, 2, 30, 40});
    SetLiveRect(e, TLiveRectKind::Post, {5, 6, 70, 80});
    EXPECT_EQ(e.PrePosY, 2);
    EXPECT_EQ(e.PostSizeX, 70);
    EXPECT_EQ(LiveRect(e, TLiveRectKind::Pre), (TLiveRectValues{1, 2, 30, 40}));
    EXPECT_EQ(LiveRect(e, TLiveRectKind::Post), (TLiveRectValues{5, 6, 70, 80}));
}

} // namespace
} // namespace corva
