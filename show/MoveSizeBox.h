// The move and size boxes of the scene effect panel ("Adjust graphically"), and the same kind of
// box for the live player's pre and post rectangles: an outer rectangle that stands for three
// screens each way and an inner rectangle that stands for the picture (see Manip.h for the
// conversion between the inner rectangle and the move and size values).
//
// Threads: user-interface thread.
#pragma once

#include <cstdint>

#include "show/Manip.h"

namespace corva {

// The inner rectangle after the mouse moved by (dx, dy) since the press that grabbed grab on the
// rectangle atPress. The whole rectangle moves and stays inside the outer one; a grabbed edge
// changes the width or height by twice the movement about the fixed centre, never below 0 and
// never growing past the outer rectangle.
TBoxRect DragBox(const TBoxRect& atPress, const TBoxGrab& grab, double dx, double dy, double outerWidth,
                 double outerHeight);

// One box: its outer size and its inner rectangle.
struct TMoveSizeBox {
    double OuterWidth = 0, OuterHeight = 0;
    TBoxRect Inner;

    void Load(const TMoveSize& values) { Inner = MoveSizeToBox(OuterWidth, OuterHeight, values); }
    TMoveSize Values() const { return BoxToMoveSize(OuterWidth, OuterHeight, Inner); }
    // The inner rectangle's size at 100 %, in whole pixels.
    double InitialWidth() const;
    double InitialHeight() const;
    bool HasInitialSize() const { return Inner.Width == InitialWidth() && Inner.Height == InitialHeight(); }
};

// A drag on one box. With Shift held, a drag on the start box moves or resizes the linked end box
// by the same amounts (each box stays within its own outer rectangle).
class TMoveSizeDrag {
public:
    // A left press at (x, y) in box's coordinates; linked is the box that follows with Shift
    // (none for the end box).
    void Press(TMoveSizeBox& box, TMoveSizeBox* linked, double x, double y);
    // False when no drag is in progress.
    bool Move(double x, double y, bool shift);
    void Release() { box_ = nullptr, linked_ = nullptr; }
    bool Dragging() const { return box_ != nullptr; }
    const TBoxGrab& Grab() const { return grab_; }

private:
    TMoveSizeBox* box_ = nullptr;
    TMoveSizeBox* linked_ = nullptr;
    TBoxGrab grab_;
    double pressX_ = 0, pressY_ = 0;
    TBoxRect boxAtPress_, linkedAtPress_;
};

// Size percentages of one end (the X and Y size sliders).
struct TSizePercent {
    int32_t X = 100, Y = 100;
    bool operator==(const TSizePercent&) const = default;
};

// One wheel notch over a box (forward: delta > 0). Over the inner rectangle the sizes are
// multiplied or divided by 1.1, rounded to whole percent (0..200); elsewhere in the box they change
// by 1 % within 10..200. Growing stops once the inner rectangle is wider than twice its initial
// width; shrinking stops at 4 pixels over the inner rectangle and at 10 pixels elsewhere.
TSizePercent WheelSizes(TSizePercent sizes, int32_t delta, bool overInner, double innerWidth,
                        double initialWidth);

// A double click on the inner rectangle: with its initial size it is centred (that end's move
// values become 0), otherwise it gets its initial size back (that end's sizes become 1).
TMoveSize DoubleClickBox(const TMoveSizeBox& box);

// A double click below a slider's thumb: move sliders go to 0 %, size sliders to 100 %.
constexpr int32_t SliderResetPercent(bool sizeSlider) {
    return sizeSlider ? 100 : 0;
}

} // namespace corva
