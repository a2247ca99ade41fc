// Arithmetic of the small editing controls on the effect panels (dials, sliders, the move and
// size boxes); the widgets draw them and forward the mouse.
#pragma once

#include <cstdint>
#include <string>

namespace corva {

// ---- dial (an angle in degrees, any number of turns)

// The mouse angle of (x, y) in a dial of w x h: 0 straight up, growing clockwise.
int32_t DialMouseAngle(int32_t x, int32_t y, int32_t w, int32_t h);

class TDialDrag {
public:
    void Press(int32_t value, int32_t mouseAngle);
    // The dial's new value after the mouse moved to mouseAngle; change is the difference from
    // value, which a linked dial follows with Shift held. Ctrl snaps to 5 degrees.
    int32_t Move(int32_t value, int32_t mouseAngle, bool ctrl, int32_t& change);
    void Release() { Dragging = false; }

    bool Dragging = false;
    int32_t PressAngle = 0;
    int32_t Accumulated = 0;
};

// 0 -> 90 -> 180 -> 270 -> 360 -> 0 (negative with Shift); any other value goes to 0.
int32_t DialDoubleClick(int32_t value, bool shift);
// The dial's middle text ("10°", "-45°") and its count of full turns (shown when not 0).
struct TDialText {
    std::string Angle;
    int32_t Turns = 0;
};
TDialText DialText(int32_t value);

// ---- slider (one or two thumbs over a groove)

struct TSlideGeometry {
    int32_t Minimum = 0, Maximum = 100;
    int32_t GrooveLeft = 0, GrooveWidth = 106;
    // Left edge of a thumb for v (the inverse of XToValue).
    int32_t ValueToX(int32_t v, bool secondThumb) const;
    // The value for a thumb whose left edge is at x, limited to Minimum..Maximum.
    int32_t XToValue(int32_t x, bool secondThumb) const;
};

// ---- move and size boxes of the scene effect

struct TMoveSize {
    double MoveX = 0, MoveY = 0, SizeX = 1, SizeY = 1;
};
struct TBoxRect {
    double Left = 0, Top = 0, Width = 0, Height = 0;
};
// The values of an inner rectangle (relative to its outer box, which stands for three screens
// each way with the screen in the middle third).
TMoveSize BoxToMoveSize(double outerWidth, double outerHeight, const TBoxRect& inner);
// The inverse, in whole pixels.
TBoxRect MoveSizeToBox(double outerWidth, double outerHeight, const TMoveSize& values);
// The edges a press at (x, y) grabs: within 3 pixels of an edge (corners grab two); none of them
// means the whole rectangle.
struct TBoxGrab {
    bool Left = false, Top = false, Right = false, Bottom = false;
    bool Whole() const { return !Left && !Top && !Right && !Bottom; }
};
TBoxGrab GrabBox(const TBoxRect& inner, double x, double y);

// Slider percentages of the move and size values and back.
int32_t MoveToPercent(double move, bool yAxis);
double PercentToMove(int32_t percent, bool yAxis);
int32_t SizeToPercent(double size);
double PercentToSize(int32_t percent);

} // namespace corva
