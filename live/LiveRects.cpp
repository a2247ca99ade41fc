/*
 * Reads and writes a live effect's pre or post rectangle, and converts its whole-number values to
 * the fractional move-and-size values a TMoveSizeBox edits and back, so that a box can be loaded
 * from an effect and its result stored again. The double-click and wheel helpers return edited
 * copies and leave storing them to SetLiveRect.
 */
#include "live/LiveRects.h"

#include <algorithm>

#include "core/Geometry.h"

namespace corva {

TLiveRectValues LiveRect(const TLiveEffect& e, TLiveRectKind kind) {
    if (kind == TLiveRectKind::Pre) return {e.PrePosX, e.PrePosY, e.PreSizeX, e.PreSizeY};
    return {e.PostPosX, e.PostPosY, e.PostSizeX, e.PostSizeY};
}

void SetLiveRect(TLiveEffect& e, TLiveRectKind kind, const TLiveRectValues& v) {
    if (kind == TLiveRectKind::Pre) {
        e.PrePosX = v.PosX, e.PrePosY = v.PosY, e.PreSizeX = v.SizeX, e.PreSizeY = v.SizeY;
    } else {
        e.PostPosX = v.PosX, e.PostPosY = v.PosY, e.PostSizeX = v.SizeX, e.PostSizeY = v.SizeY;
    }
}

TMoveSize LiveRectToMoveSize(const TLiveRectValues& v) {
    // The divisions run in double so no fraction is lost: position 100 (percent of 4095) becomes a
    // move of 4095.0, and size 150 becomes 1.5.
    return {v.PosX * 4095.0 / 100, v.PosY * 4095.0 / 100, v.SizeX / 100.0, v.SizeY / 100.0};
}

TLiveRectValues MoveSizeToLiveRect(const TMoveSize& m) {
    // Rounds to the nearest whole number and clamps into int32_t, so an out-of-range box value
    // saturates instead of overflowing the cast; a move of 2047.5 gives 2047.5 * 100 / 4095 = 50.
    auto whole = [](double x) { return int32_t(std::clamp<int64_t>(Nearest(x), INT32_MIN, INT32_MAX)); };
    return {whole(m.MoveX * 100 / 4095), whole(m.MoveY * 100 / 4095), whole(m.SizeX * 100),
            whole(m.SizeY * 100)};
}

TMoveSizeBox LiveRectBox(double outerWidth, double outerHeight, const TLiveRectValues& v) {
    TMoveSizeBox box{outerWidth, outerHeight, {}};
    box.Load(LiveRectToMoveSize(v));
    return box;
}

TLiveRectValues LiveRectOf(const TMoveSizeBox& box) {
    return MoveSizeToLiveRect(box.Values());
}

TLiveRectValues LiveRectDoubleClick(TLiveRectValues v) {
    // Only a rectangle already at 100 in both directions gets its position reset; any other size,
    // even with one direction off, gets both sizes back at 100 and keeps its position.
    if (v.SizeX != 100 || v.SizeY != 100)
        v.SizeX = v.SizeY = 100;
    else
        v.PosX = v.PosY = 0;
    return v;
}

TLiveRectValues LiveRectWheel(TLiveRectValues v, int32_t delta) {
    if (delta == 0) return v;
    // Only the sign of delta counts: any forward delta, however large, changes each size by
    // exactly one.
    const int32_t step = delta > 0 ? 1 : -1;
    v.SizeX = std::clamp(v.SizeX + step, 10, 200);
    v.SizeY = std::clamp(v.SizeY + step, 10, 200);
    return v;
}

} // namespace corva
