/*
 * Turns timeline state into the numbers the timeline view draws and hit-tests: ruler lines and
 * labels, which marker a press takes and where a drag leaves both markers, scene boxes, and
 * thumbnail positions inside a box. None of the functions keeps state of its own; they read only
 * their arguments and the timeline's zoom, scroll, length and pixel/time conversions, so paint and
 * mouse handlers can call them in any order.
 */
#include "show/Ruler.h"

#include <algorithm>
#include <cstdio>

#include "show/Timeline.h"

namespace corva {

std::string RulerLabel(int32_t second) {
    char text[32];
    // Hours are not wrapped, so 3725 seconds gives "1:02:05".
    std::snprintf(text, sizeof text, "%d:%02d:%02d", second / 3600, second / 60 % 60, second % 60);
    return text;
}

std::vector<TRulerMark> RulerMarks(const TTimeline& timeline, int64_t x0, int64_t x1) {
    std::vector<TRulerMark> marks;
    if (x1 <= x0) return marks;
    const TRulerScale scale = RulerScale(timeline.ZoomLevel());
    const int32_t step = std::max(scale.Step, 1);
    // ShowLength is in ticks, 100 to the second; a negative length gives second 0 as the last.
    const int32_t lastSecond = std::max<int32_t>(timeline.ShowLength, 0) / 100;
    // Start one step early: PixelToTime truncates, so the step just left of x0 may still lie on it.
    int64_t first = timeline.PixelToTime(std::max<int64_t>(x0, 0)) / 100;
    // Rounds down to a multiple of the step and goes one step further back, not below 0: with step
    // 5 and second 13 at x0 the loop starts at 5.
    first = std::max<int64_t>(0, first / step * step - step);
    for (int64_t s = first; s <= lastSecond; s += step) {
        const int64_t x = timeline.TimeToPixel(s * 100);
        // Pixels grow with the second, so the first line at or past x1 ends the loop.
        if (x >= x1) break;
        if (x < x0) continue;
        TRulerMark m;
        m.X = x;
        m.Second = int32_t(s);
        m.Labelled = s % scale.Labelled == 0;
        if (m.Labelled) {
            m.Label = RulerLabel(m.Second);
            // Only the line of the very last second gets its label on the left.
            m.LabelLeft = s == lastSecond;
        } else {
            m.Height = s % 5 == 0 ? 8 : 6;
        }
        marks.push_back(std::move(m));
    }
    return marks;
}

TMarkerGrab MarkerGrabAt(int64_t x, int32_t y, int64_t beginX, int64_t endX) {
    if (y < 0 || y >= MarkerGrabHeight) return TMarkerGrab::None;
    // Begin is tested first, so where the two grab zones overlap the press takes the begin marker.
    if (x <= beginX && x >= beginX - MarkerGrabWidth) return TMarkerGrab::Begin;
    if (x >= endX && x <= endX + MarkerGrabWidth) return TMarkerGrab::End;
    return TMarkerGrab::None;
}

TMarkers DragMarker(TMarkers m, TMarkerGrab grab, int64_t tick, int32_t showLength) {
    const int32_t t = int32_t(std::clamp<int64_t>(tick, 0, std::max(showLength, 0)));
    if (grab == TMarkerGrab::Begin) {
        m.Begin = t;
        // Pushing the other marker along keeps Begin <= End; e.g. End 300 and Begin dragged to 500
        // leaves both at 500.
        m.End = std::max(m.End, t);
    } else if (grab == TMarkerGrab::End) {
        m.End = t;
        m.Begin = std::min(m.Begin, t);
    }
    return m;
}

TPixelRect SceneBox(const TTimeline& timeline, const TScene& scene) {
    TPixelRect r;
    r.Left = timeline.TimeToPixel(scene.Start) - timeline.ScrollX;
    r.Width = timeline.TimeToPixel(scene.Length);
    if (auto* e = dynamic_cast<const TEffectScene*>(&scene)) {
        r.Top = e->EffectTrack ? e->EffectTrack->Top : 0;
        r.Height = EffectSceneBoxHeight;
    } else if (dynamic_cast<const TCFScene*>(&scene)) {
        // The box starts CrossfadeBoxHeight (15) below the track's top, so it covers the lower
        // half of a 30-pixel row.
        r.Top = (scene.Track ? scene.Track->Top : 0) + CrossfadeBoxHeight;
        r.Height = CrossfadeBoxHeight;
    } else {
        r.Top = scene.Track ? scene.Track->Top : 0;
        r.Height = SceneBoxHeight;
    }
    return r;
}

std::vector<TThumbnail> Thumbnails(int64_t width, int32_t start, int32_t length, int64_t visibleLeft,
                                   int64_t visibleRight) {
    std::vector<TThumbnail> out;
    if (width <= 0) return out;
    auto visible = [&](int64_t x) { return x + ThumbnailWidth > visibleLeft && x < visibleRight; };
    if (visible(0)) out.push_back({0, start});
    // d thumbnails follow the one at 0; a box under 60 pixels wide has d <= 0 and gets only the
    // first.
    const int64_t d = width / 30 - 1;
    for (int64_t i = 1; i <= d; ++i) {
        // Spreads width % 30 over the gaps: width 100 gives d = 2 and spare 10, so x = 35 and x =
        // 70, the last ending at pixel 98.
        const int64_t x = 30 * i + (width % 30) * i / d;
        if (!visible(x)) continue;
        // The last thumbnail shows the scene's final tick; the others show times in proportion,
        // start + i x length / d.
        const int64_t t = i == d ? int64_t(start) + length - 1 : start + i * int64_t(length) / d;
        out.push_back({x, t});
    }
    return out;
}

} // namespace corva
