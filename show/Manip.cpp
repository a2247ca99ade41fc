/*
 * Pure arithmetic behind the effect panel controls: dial angles and drag accumulation, dial
 * double-click stepping and text, slider value and pixel conversion, and the mapping between move
 * and size values and a rectangle inside an outer box that spans three screens each way. TDialDrag
 * is the only stateful part. Move leaves the value unchanged unless Press started a drag that
 * Release has not yet ended.
 */
#include "show/Manip.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/Geometry.h"

namespace corva {

int32_t DialMouseAngle(int32_t x, int32_t y, int32_t w, int32_t h) {
    // Screen y grows downward, so atan2 gives -90 straight up and 0 to the right. Adding 90 makes
    // up 0 and right 90, which gives a result range of -90..270.
    const double deg = std::atan2(double(y - h / 2), double(x - w / 2)) * 180 / std::numbers::pi;
    return int32_t(Nearest(deg)) + 90;
}

void TDialDrag::Press(int32_t value, int32_t mouseAngle) {
    Dragging = true;
    PressAngle = mouseAngle;
    Accumulated = value;
}

int32_t TDialDrag::Move(int32_t value, int32_t mouseAngle, bool ctrl, int32_t& change) {
    change = 0;
    if (!Dragging) return value;
    // Unwraps the jump where the mouse angle wraps past 270/-90. For example, moving from 265 to
    // -85 gives d = -350, which becomes +10.
    int32_t d = mouseAngle - PressAngle;
    while (d > 200)
        d -= 360;
    while (d < -200)
        d += 360;
    // The unsnapped total is kept, so snapping with Ctrl never loses movement. Integer division
    // truncates toward zero: an Accumulated of -7 snaps to -5, and 13 snaps to 10.
    Accumulated += d;
    PressAngle = mouseAngle;
    const int32_t next = ctrl ? Accumulated / 5 * 5 : Accumulated;
    change = next - value;
    return next;
}

int32_t DialDoubleClick(int32_t value, bool shift) {
    const int32_t step = shift ? -90 : 90;
    // Matches only 0, 1, 2 and 3 quarter turns in the chosen direction. A full turn (360 or -360)
    // and any other value therefore fall through to 0.
    for (int32_t k = 0; k < 4; ++k)
        if (value == k * step) return (k + 1) * step;
    return 0;
}

TDialText DialText(int32_t value) {
    TDialText t;
    // The remainder keeps the sign of value. For example, 370 gives "10°" with one turn, -45 gives
    // "-45°" with no turns, and -360 gives "-0°" with -1 turns.
    const int32_t rest = value % 360;
    t.Angle = (value < 0 && rest == 0 ? "-" : "") + std::to_string(rest) + "\u00B0";
    t.Turns = value / 360;
    return t;
}

int32_t TSlideGeometry::ValueToX(int32_t v, bool second) const {
    const double range = Maximum - Minimum;
    // The thumb travels over GrooveWidth - 6 pixels. An empty range puts every value at the
    // groove's start.
    const double pos = range == 0 ? 0 : (v - Minimum) / range * (GrooveWidth - 6);
    // The inverse of XToValue, so that a thumb put at a value reads back that value.
    return int32_t(Nearest(pos)) + GrooveLeft + (second ? 3 : 0);
}

int32_t TSlideGeometry::XToValue(int32_t x, bool second) const {
    const double span = GrooveWidth - 6;
    // The first thumb's x is shifted by 3 here because ValueToX adds 3 only for the second thumb,
    // so both thumbs map back to the same px.
    const double px = (second ? x : x + 3) - GrooveLeft - 3;
    const int64_t v = span <= 0 ? Minimum : Nearest(px * (Maximum - Minimum) / span + Minimum);
    return int32_t(std::clamp<int64_t>(v, Minimum, Maximum));
}

TMoveSize BoxToMoveSize(double ow, double oh, const TBoxRect& r) {
    const double a = ow / 3, b = oh / 3;
    TMoveSize m;
    // A zero or negative outer size gives the defaults: move 0 and size 1.
    if (a <= 0 || b <= 0) return m;
    m.SizeX = r.Width / a;
    m.SizeY = r.Height / b;
    // 4096 units are one screen, measured from the box's centre. With an outer width of 300 (a =
    // 100), a box at left 150 and width 100 gives move 2048; a box at left 50 and width 200 gives
    // size 2 and move 0.
    m.MoveX = (r.Left - a) * 4096 / a + (m.SizeX - 1) * 2048;
    m.MoveY = (r.Top - b) * 4096 / b + (m.SizeY - 1) * 2048;
    return m;
}

TBoxRect MoveSizeToBox(double ow, double oh, const TMoveSize& m) {
    const double a = ow / 3, b = oh / 3;
    TBoxRect r;
    r.Width = double(Nearest(m.SizeX * a));
    r.Height = double(Nearest(m.SizeY * b));
    r.Left = double(Nearest((m.MoveX - (m.SizeX - 1) * 2048) * a / 4096 + a));
    r.Top = double(Nearest((m.MoveY - (m.SizeY - 1) * 2048) * b / 4096 + b));
    return r;
}

TBoxGrab GrabBox(const TBoxRect& r, double x, double y) {
    TBoxGrab g;
    const bool inY = y >= r.Top - 3 && y <= r.Top + r.Height + 3;
    const bool inX = x >= r.Left - 3 && x <= r.Left + r.Width + 3;
    g.Left = inY && std::fabs(x - r.Left) <= 3;
    // When a narrow box puts both edges within reach, the left edge wins; the top edge likewise
    // wins over the bottom.
    g.Right = inY && !g.Left && std::fabs(x - (r.Left + r.Width)) <= 3;
    g.Top = inX && std::fabs(y - r.Top) <= 3;
    g.Bottom = inX && !g.Top && std::fabs(y - (r.Top + r.Height)) <= 3;
    return g;
}

int32_t MoveToPercent(double move, bool yAxis) {
    // The sign is flipped for Y, so a move of 2048 reads as 50 % on the X slider and -50 % on the
    // Y slider.
    return int32_t(Nearest(move * 100 / 4096 * (yAxis ? -1 : 1)));
}
double PercentToMove(int32_t percent, bool yAxis) {
    // Here 100 % maps to 4095 rather than 4096, matching the ±4095 limit. It still reads back as
    // 100 % through MoveToPercent.
    return std::clamp(percent * (yAxis ? -4095.0 : 4095.0) / 100, -4095.0, 4095.0);
}
int32_t SizeToPercent(double size) {
    return int32_t(Nearest(size * 100));
}
double PercentToSize(int32_t percent) {
    return std::clamp(percent / 100.0, 0.0, 2.0);
}

} // namespace corva
