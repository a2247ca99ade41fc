/*
 * Tests the pure geometry behind the editor's controls: dial angles, drag, text and double-click
 * steps; slider value-to-pixel mapping; and the move/size box formulas, grab zones and slider
 * percentages.
 */
#include "show/Manip.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

TEST(Dial, MouseAngleIsZeroUpAndGrowsClockwise) {
    // In a 40 × 40 dial, the centre is at 20, 20. Because screen y grows downward, right of centre
    // is 90 and below is 180, which makes the angle grow clockwise.
    EXPECT_EQ(DialMouseAngle(20, 0, 40, 40), 0);
    EXPECT_EQ(DialMouseAngle(40, 20, 40, 40), 90);
    EXPECT_EQ(DialMouseAngle(20, 40, 40, 40), 180);
    EXPECT_EQ(DialMouseAngle(0, 20, 40, 40), 270);
}

TEST(Dial, DragAccumulatesTurnsAcrossTheTop) {
    TDialDrag drag;
    int32_t value = 350, change = 0;
    drag.Press(value, 350);
    // From 350 to a mouse angle of 10, the short way over the top is +20, not -340, so the value
    // becomes 370. Its text then shows 10° and one full turn.
    value = drag.Move(value, 10 + 360 * 0, false, change); // the mouse crossed the top: +20
    EXPECT_EQ(value, 370);
    EXPECT_EQ(change, 20);
    const TDialText text = DialText(value);
    EXPECT_EQ(text.Angle, "10\u00B0");
    EXPECT_EQ(text.Turns, 1);
    // The unsnapped total reaches 373 while the value stays snapped at 370.
    value = drag.Move(value, 13, true, change); // Ctrl snaps to 5 degrees
    EXPECT_EQ(value, 370);
    EXPECT_EQ(drag.Accumulated, 373);
    EXPECT_EQ(DialText(-45).Angle, "-45\u00B0");
}

TEST(Dial, DoubleClickSteps) {
    struct Case {
        int32_t value;
        bool shift;
        int32_t next;
    } cases[] = {{0, false, 90}, {270, false, 360}, {360, false, 0}, {45, false, 0},
                 {0, true, -90}, {-360, true, 0},   {90, true, 0}};
    for (auto c : cases)
        EXPECT_EQ(DialDoubleClick(c.value, c.shift), c.next) << c.value;
}

TEST(Slider, ValuesAndThumbPositions) {
    TSlideGeometry g{-100, 100, 20, 106};
    // Pixels 20 to 120 map onto -100..100, two units per pixel, and anything outside is clamped to
    // the ends.
    EXPECT_EQ(g.XToValue(20, false), -100);
    EXPECT_EQ(g.XToValue(70, false), 0);
    EXPECT_EQ(g.XToValue(120, false), 100);
    EXPECT_EQ(g.XToValue(500, false), 100);
    EXPECT_EQ(g.XToValue(-500, false), -100);
    // Two units per pixel here: even values round-trip exactly.
    for (int v : {-100, -38, 0, 64, 100})
        EXPECT_EQ(g.XToValue(g.ValueToX(v, false), false), v);
    for (int v : {-100, 12, 100})
        EXPECT_EQ(g.XToValue(g.ValueToX(v, true), true), v);
    EXPECT_EQ((TSlideGeometry{5, 5, 0, 106}).XToValue(40, false), 5); // empty range
}

TEST(MoveSizeBox, FormulasAndInverse) {
    // The picture filling the middle third is the identity.
    TMoveSize m = BoxToMoveSize(300, 150, {100, 50, 100, 50});
    EXPECT_DOUBLE_EQ(m.SizeX, 1);
    EXPECT_DOUBLE_EQ(m.MoveX, 0);
    EXPECT_DOUBLE_EQ(m.MoveY, 0);
    // Half size, centred.
    m = BoxToMoveSize(300, 150, {125, 62.5, 50, 25});
    EXPECT_DOUBLE_EQ(m.SizeX, 0.5);
    EXPECT_DOUBLE_EQ(m.MoveX, 0);
    EXPECT_DOUBLE_EQ(m.MoveY, 0);
    // One screen to the right.
    m = BoxToMoveSize(300, 150, {200, 50, 100, 50});
    EXPECT_DOUBLE_EQ(m.MoveX, 4096);
    const TBoxRect r = MoveSizeToBox(300, 150, {1024, -512, 0.5, 1.5});
    const TMoveSize back = BoxToMoveSize(300, 150, r);
    EXPECT_NEAR(back.MoveX, 1024, 4096 / 100.0);
    EXPECT_NEAR(back.SizeY, 1.5, 0.02);

    // Just inside the top-left corner grabs both the left and top edges. The centre grabs the
    // whole box, and x 199 grabs the right edge.
    TBoxGrab g = GrabBox({100, 50, 100, 50}, 102, 51);
    EXPECT_TRUE(g.Left && g.Top);
    EXPECT_TRUE(GrabBox({100, 50, 100, 50}, 150, 75).Whole());
    EXPECT_TRUE(GrabBox({100, 50, 100, 50}, 199, 75).Right);
}

TEST(MoveSizeBox, SliderPercentages) {
    // 2048 is half of 4096, so 50 percent; the flag flips the sign. 250 percent is held at a size
    // of 2, and 1.234 rounds to 123.
    EXPECT_EQ(MoveToPercent(2048, false), 50);
    EXPECT_EQ(MoveToPercent(2048, true), -50);
    EXPECT_DOUBLE_EQ(PercentToMove(100, true), -4095);
    EXPECT_DOUBLE_EQ(PercentToSize(250), 2);
    EXPECT_EQ(SizeToPercent(1.234), 123);
}

} // namespace
} // namespace corva
