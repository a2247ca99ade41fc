// What the timeline view draws, as numbers: the ruler's lines and labels for a pixel range, the
// begin and end markers on the ruler, and the boxes of scenes with their thumbnails.
//
// Threads: user-interface thread (the view's paint and mouse handlers).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corva {

class TTimeline;
class TScene;

// ---- ruler

struct TRulerMark {
    int64_t X = 0;         // pixel in the track area's coordinates (before scrolling)
    int32_t Second = 0;    // show time of the line in seconds
    bool Labelled = false; // a full-height line with a label
    int32_t Height = 0;    // tick height for unlabelled lines: 8 on multiples of 5 s, else 6
    std::string Label;     // "h:mm:ss" on labelled lines
    // The label of the last second stands left of its line, so that it stays inside the ruler.
    bool LabelLeft = false;
};

// "h:mm:ss" with hours without a leading zero.
std::string RulerLabel(int32_t second);

// The ruler's lines from pixel x0 up to x1 (exclusive), second by second up to the show's length,
// at the timeline's zoom level: labelled lines at every labelled interval, short ticks at every
// ruler step in between.
std::vector<TRulerMark> RulerMarks(const TTimeline& timeline, int64_t x0, int64_t x1);

// ---- begin and end markers

constexpr int32_t MarkerGrabHeight = 10; // presses in the ruler's top pixels can take a marker
constexpr int32_t MarkerGrabWidth = 6;

enum class TMarkerGrab { None, Begin, End };

// What a left press at (x, y) on the ruler takes, the markers being drawn at pixels beginX and
// endX: the begin marker within 6 pixels to its left, the end marker within 6 pixels to its right,
// both only in the top 10 pixels. None means the press moves the play cursor.
TMarkerGrab MarkerGrabAt(int64_t x, int32_t y, int64_t beginX, int64_t endX);

struct TMarkers {
    int32_t Begin = 0, End = 0;
    bool operator==(const TMarkers&) const = default;
};

// The grabbed marker moved to tick (limited to 0..showLength); the other one is pushed along so
// that Begin <= End always holds.
TMarkers DragMarker(TMarkers markers, TMarkerGrab grab, int64_t tick, int32_t showLength);

// ---- scene boxes

struct TPixelRect {
    int64_t Left = 0, Top = 0, Width = 0, Height = 0;
    int64_t Right() const { return Left + Width; }
    bool operator==(const TPixelRect&) const = default;
};

constexpr int32_t SceneBoxHeight = 30;
constexpr int32_t CrossfadeBoxHeight = 15;
constexpr int32_t EffectSceneBoxHeight = 20;

// The scene's box in the track area (horizontal scroll taken off): scenes fill their track's
// row, crossfade markers its lower half, effect scenes their effect track's row.
TPixelRect SceneBox(const TTimeline& timeline, const TScene& scene);

constexpr int32_t ThumbnailWidth = 29;
constexpr int32_t ThumbnailHeight = 30;

struct TThumbnail {
    int64_t X = 0;    // from the box's left
    int64_t Time = 0; // show time of the frame it shows
    bool operator==(const TThumbnail&) const = default;
};

// The thumbnails of a box width pixels wide for a scene over start..start + length, those that
// meet the box's visible pixels visibleLeft..visibleRight (box coordinates): one every 30
// pixels, the spare pixels spread between them, the last one showing the scene's last tick.
std::vector<TThumbnail> Thumbnails(int64_t width, int32_t start, int32_t length, int64_t visibleLeft,
                                   int64_t visibleRight);

} // namespace corva
