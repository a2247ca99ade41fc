#include "show/MoveSizeBox.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

void ExpectRect(const TBoxRect& r, double left, double top, double width, double height) {
    EXPECT_DOUBLE_EQ(r.Left, left);
    EXPECT_DOUBLE_EQ(r.Top, top);
    EXPECT_DOUBLE_EQ(r.Width, width);
    EXPECT_DOUBLE_EQ(r.Height, height);
}

// Outer 300 x 150: the screen is the middle third, 100 x 50 pixels.
TMoveSizeBox Box(const TMoveSize& v = {}) {
    TMoveSizeBox b{300, 150, {}};
    b.Load(v);
    return b;
}

TEST(MoveSizeBoxDrag, WholeRectangleStaysInsideTheOuterBox) {
    const TBoxRect r = Box().Inner;
    ExpectRect(r, 100, 50, 100, 50);
    TBoxGrab whole;
    ExpectRect(DragBox(r, whole, 30, -20, 300, 150), 130, 30, 100, 50);
    ExpectRect(DragBox(r, whole, 500, -500, 300, 150), 200, 0, 100, 50);
}

TEST(MoveSizeBoxDrag, EdgesResizeByTwiceTheMovementAboutTheCentre) {
    const TBoxRect r = Box().Inner;
    const TBoxGrab right{false, false, true, false}, left{true, false, false, false};
    ExpectRect(DragBox(r, right, 10, 0, 300, 150), 90, 50, 120, 50);
    ExpectRect(DragBox(r, left, 10, 0, 300, 150), 110, 50, 80, 50);
    // Never negative, never past the outer box.
    ExpectRect(DragBox(r, left, 80, 0, 300, 150), 150, 50, 0, 50);
    ExpectRect(DragBox(r, right, 500, 0, 300, 150), 0, 50, 300, 50);
    // A corner takes both axes.
    const TBoxGrab corner{false, true, true, false};
    ExpectRect(DragBox(r, corner, 5, 5, 300, 150), 95, 55, 110, 40);
    // A rectangle already reaching past the box (from the sliders) may shrink but not grow.
    const TBoxRect wide{-50, 50, 200, 50};
    ExpectRect(DragBox(wide, right, 10, 0, 300, 150), -50, 50, 200, 50);
    ExpectRect(DragBox(wide, right, -10, 0, 300, 150), -40, 50, 180, 50);
}

TEST(MoveSizeBoxDrag, ShiftMirrorsAStartBoxDragOntoTheEndBox) {
    TMoveSizeBox start = Box(), end = Box({0, 0, 0.5, 0.5});
    const TBoxRect endBefore = end.Inner;
    TMoveSizeDrag drag;
    drag.Press(start, &end, 150, 75); // inside: the whole rectangle
    ASSERT_TRUE(drag.Move(170, 75, false));
    EXPECT_DOUBLE_EQ(start.Inner.Left, 120);
    ExpectRect(end.Inner, endBefore.Left, endBefore.Top, endBefore.Width, endBefore.Height);
    drag.Move(180, 85, true);
    EXPECT_DOUBLE_EQ(end.Inner.Left, endBefore.Left + 30);
    EXPECT_DOUBLE_EQ(end.Inner.Top, endBefore.Top + 10);
    drag.Release();
    EXPECT_FALSE(drag.Move(0, 0, true));
    // The values follow the rectangle: 30 pixels of a 100-pixel screen to the right.
    const TMoveSize v = start.Values();
    EXPECT_NEAR(v.MoveX, 30 * 4096 / 100.0, 1e-9);
    EXPECT_NEAR(v.MoveY, 10 * 4096 / 50.0, 1e-9);
    EXPECT_DOUBLE_EQ(v.SizeX, 1);

    // An edge grabbed on the start box resizes the end box too.
    TMoveSizeBox s2 = Box(), e2 = Box();
    drag.Press(s2, &e2, 200, 75);
    drag.Move(210, 75, true);
    EXPECT_DOUBLE_EQ(e2.Inner.Width, 120);
}

TEST(MoveSizeBoxDrag, WheelSteps) {
    struct Case {
        TSizePercent in;
        int32_t delta;
        bool overInner;
        double width;
        TSizePercent want;
    };
    const Case cases[] = {
        {{100, 50}, 120, true, 100, {110, 55}},   // times 1.1, rounded
        {{110, 55}, -120, true, 110, {100, 50}},  // divided by 1.1
        {{195, 100}, 120, true, 195, {200, 110}}, // held at the sliders' 200 %
        {{100, 100}, 120, true, 201, {100, 100}}, // wider than twice the initial width
        {{4, 4}, -120, true, 4, {4, 4}},          // too small to shrink further
        {{100, 50}, 120, false, 100, {101, 51}},  // elsewhere: 1 % a notch
        {{10, 12}, -120, false, 12, {10, 11}},    // within 10..200
        {{100, 100}, -120, false, 10, {100, 100}}, {{100, 100}, 0, false, 100, {100, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WheelSizes(c.in, c.delta, c.overInner, c.width, 100), c.want) << c.in.X << " " << c.delta;
}

TEST(MoveSizeBoxDrag, DoubleClickRestoresSizeThenCentres) {
    const TMoveSizeBox big = Box({1000, -500, 1.5, 1.2});
    TMoveSize v = DoubleClickBox(big);
    EXPECT_DOUBLE_EQ(v.SizeX, 1);
    EXPECT_DOUBLE_EQ(v.SizeY, 1);
    EXPECT_NEAR(v.MoveX, 1000, 41); // the centre stays (within a pixel of the box)
    const TMoveSizeBox moved = Box(v);
    v = DoubleClickBox(moved);
    EXPECT_DOUBLE_EQ(v.MoveX, 0);
    EXPECT_DOUBLE_EQ(v.MoveY, 0);
    EXPECT_EQ(SliderResetPercent(true), 100);
    EXPECT_EQ(SliderResetPercent(false), 0);
}

} // namespace
} // namespace corva
