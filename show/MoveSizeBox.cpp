#include "show/MoveSizeBox.h"

#include <algorithm>
#include <cmath>

#include "core/Geometry.h"

namespace corva {

namespace {

// One axis of an edge drag: the new extent about the fixed centre of [start, start + extent).
void ResizeAxis(double& start, double& extent, double grow, double outer) {
    const double centre = start + extent / 2;
    double wanted = std::max(0.0, extent + grow);
    // Growing stops at the outer rectangle; a rectangle that already reaches past it (values
    // typed on the sliders) may still shrink.
    const double room = 2 * std::min(centre, outer - centre);
    if (wanted > extent) wanted = std::min(wanted, std::max(room, extent));
    extent = wanted;
    start = centre - extent / 2;
}

double Limit(double v, double lo, double hi) {
    return hi < lo ? lo : std::clamp(v, lo, hi);
}

} // namespace

TBoxRect DragBox(const TBoxRect& atPress, const TBoxGrab& grab, double dx, double dy, double ow, double oh) {
    TBoxRect r = atPress;
    if (grab.Whole()) {
        r.Left = Limit(atPress.Left + dx, 0, ow - r.Width);
        r.Top = Limit(atPress.Top + dy, 0, oh - r.Height);
        return r;
    }
    if (grab.Left || grab.Right) ResizeAxis(r.Left, r.Width, 2 * (grab.Left ? -dx : dx), ow);
    if (grab.Top || grab.Bottom) ResizeAxis(r.Top, r.Height, 2 * (grab.Top ? -dy : dy), oh);
    return r;
}

double TMoveSizeBox::InitialWidth() const {
    return double(Nearest(OuterWidth / 3));
}

double TMoveSizeBox::InitialHeight() const {
    return double(Nearest(OuterHeight / 3));
}

void TMoveSizeDrag::Press(TMoveSizeBox& box, TMoveSizeBox* linked, double x, double y) {
    box_ = &box;
    linked_ = linked;
    grab_ = GrabBox(box.Inner, x, y);
    pressX_ = x, pressY_ = y;
    boxAtPress_ = box.Inner;
    if (linked) linkedAtPress_ = linked->Inner;
}

bool TMoveSizeDrag::Move(double x, double y, bool shift) {
    if (!box_) return false;
    const double dx = x - pressX_, dy = y - pressY_;
    box_->Inner = DragBox(boxAtPress_, grab_, dx, dy, box_->OuterWidth, box_->OuterHeight);
    if (shift && linked_)
        linked_->Inner = DragBox(linkedAtPress_, grab_, dx, dy, linked_->OuterWidth, linked_->OuterHeight);
    return true;
}

TSizePercent WheelSizes(TSizePercent s, int32_t delta, bool overInner, double innerWidth,
                        double initialWidth) {
    if (delta == 0) return s;
    const bool grow = delta > 0;
    if (grow && innerWidth > 2 * initialWidth) return s;
    if (!grow && innerWidth <= (overInner ? 4 : 10)) return s;
    auto step = [&](int32_t v) {
        if (overInner) return int32_t(std::clamp<int64_t>(Nearest(grow ? v * 1.1 : v / 1.1), 0, 200));
        return std::clamp(v + (grow ? 1 : -1), 10, 200);
    };
    return {step(s.X), step(s.Y)};
}

TMoveSize DoubleClickBox(const TMoveSizeBox& box) {
    TMoveSize v = box.Values();
    if (box.HasInitialSize()) {
        v.MoveX = v.MoveY = 0;
    } else {
        // The centre stays where it is: the move values belong to the centre, not the corner.
        v.SizeX = v.SizeY = 1;
    }
    return v;
}

} // namespace corva
