/*
 * Scenes: their setters, which tell the timeline so it redraws the box and, for scenes on a track,
 * recomputes the master scene, and GetFrameAt, which turns a show time into output. GetFrameAt
 * takes off Start, folds in the effect's frame repeat and picks PlayFrames, Morph or TextFrames by
 * kind; the first two fetch source frames into SourceCopies, Morph writes its blend into
 * WorkFrame, and TextFrames appends glyph frames to the collect lists. The clock text comes from a
 * replaceable function pointer held atomically. FramesDeleted and FramesInserted keep the frame
 * range on the same frames when the source is edited.
 */
#include "show/Scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

#include "core/Error.h"
#include "show/Timeline.h"

namespace corva {

namespace {
// The text is ASCII digits and colons, so widening byte by byte to char32_t keeps it unchanged;
// localtime_r fills a local tm rather than shared storage.
std::u32string LocalTimeText() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%H:%M:%S", &tm);
    return std::u32string(buf, buf + std::char_traits<char>::length(buf));
}
// Atomic so SetClockText and a play-thread ClockText can run at once without a lock.
std::atomic<TClockTextFn> clockText{&LocalTimeText};

bool IsFrameKind(uint8_t k) {
    return k == skPlayFrames || k == skMorph || k == skMorphAll || k == skShowFromFramelist;
}
} // namespace

void SetClockText(TClockTextFn fn) {
    // A null function restores the default, so ClockText never calls through null.
    clockText.store(fn ? fn : &LocalTimeText);
}
std::u32string ClockText() {
    return clockText.load()();
}

int32_t ClampStart(int64_t tick) {
    if (tick < 0) return 0;
    if (tick > 360000) return 359900;
    return int32_t(tick);
}

// A null track leaves the scene without a timeline, and Changed then notifies nobody.
TScene::TScene(TTrack* track) : Track(track), Timeline(track ? track->Timeline : nullptr) {
    Effect = std::make_unique<TEffect>(this);
}

TScene::TScene(TTrack* track, int32_t start, int32_t frame, IFrameSource* source) : TScene(track) {
    SceneKind = skPlayFrames;
    FirstFrame = LastFrame = frame;
    Source = source;
    Length = 100;
    Start = RequestedStart = ClampStart(start);
}

// A detached scene has no Track, so its SetStart and SetLength never call UpdateMasterScene.
TScene::TScene(TTimeline* timeline) : Timeline(timeline), Detached(true) {
    Effect = std::make_unique<TEffect>(this);
    Start = RequestedStart = 0;
    Length = 0;
}

TScene::~TScene() = default;

void TScene::SetStart(int64_t tick) {
    // RequestedStart keeps the unclamped value while Start is clamped: tick -50 gives
    // RequestedStart -50 and Start 0.
    RequestedStart = int32_t(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
    Start = ClampStart(tick);
    if (Timeline && Track) Timeline->UpdateMasterScene();
    Changed();
}

void TScene::SetLength(int32_t ticks) {
    Length = ticks;
    if (Timeline && Track) Timeline->UpdateMasterScene();
    Changed();
}

void TScene::SetKind(uint8_t kind) {
    SceneKind = kind;
    Changed();
}

void TScene::SetSource(IFrameSource* source) {
    if (source) {
        Source = source;
        // An unset range (-1) starts at frame 0; the range becomes that one frame.
        if (FirstFrame < 0) FirstFrame = 0;
        LastFrame = int32_t(FirstFrame);
    } else {
        // The frame kinds cannot play without a source, so they fall back to pause, which yields
        // nothing.
        if (IsFrameKind(SceneKind)) SceneKind = skPause;
        Source = nullptr;
    }
    Changed();
}

void TScene::SetFrameCount(int32_t n) {
    // Computed in 64 bits and clamped: FirstFrame 5 with n 3 gives 7, with n 0 gives 4, a
    // backwards range.
    LastFrame = int32_t(std::clamp<int64_t>(int64_t(FirstFrame) + n - 1, INT32_MIN, INT32_MAX));
}

void TScene::SetRange(int32_t first, int32_t last) {
    FirstFrame = first;
    LastFrame = last;
}

int32_t TScene::FrameCount() const {
    if (!Source.load()) return 0;
    // The absolute difference counts both directions: First 7, Last 3 gives 5.
    return int32_t(std::min<int64_t>(std::llabs(int64_t(LastFrame) - FirstFrame) + 1, INT32_MAX));
}

void TScene::ReverseFrameRange() {
    const int32_t f = FirstFrame;
    FirstFrame = int32_t(LastFrame);
    LastFrame = f;
}

void TScene::SetText(std::u32string text) {
    // Without a timeline the lock stays empty and nothing is locked.
    std::unique_lock<std::recursive_mutex> lock;
    if (Timeline) lock = Timeline->StructureLock();
    // Line breaks typed into the text field are dropped.
    std::erase_if(text, [](char32_t c) { return c == U'\r' || c == U'\n'; });
    Text_ = std::move(text);
}

void TScene::Changed() {
    if (Timeline) Timeline->SceneChanged(this);
}

std::string TScene::Description() const {
    IFrameSource* s = Source;
    const std::string name = s ? s->GetFileName() : std::string();
    // Frame numbers are shown from 1, though stored from 0.
    const std::string a = std::to_string(int64_t(FirstFrame) + 1), b = std::to_string(int64_t(LastFrame) + 1);
    switch (uint8_t(SceneKind)) {
    case skPlayFrames:
    case skShowFromFramelist:
        return "Scene: play frames from " + a + " to " + b + ", framesource: " + name;
    case skText:
        return "Scene: scrolling text";
    case skMorph:
        return "Scene: morph frame " + a + " into " + b + ", framesource: " + name;
    case skMorphAll:
        return "Scene: morph all frames from " + a + " to " + b + ", framesource: " + name;
    case skClock:
        return "Scene: display clock";
    case skComment:
        return "Comment";
    default:
        return "Scene: paused";
    }
}

TFrameObj* TScene::GetFrameAt(TCollectLists& out, double t) {
    double a = t - double(Start);
    const int32_t length = Length;
    // The negated test also refuses NaN; the scene covers Start up to, not including, Start +
    // Length.
    if (!(a >= 0) || a >= length) return nullptr;
    const int32_t repeat = Effect->FrameRepeat;
    if (repeat > 0) {
        const double b = a * repeat;
        // Repeats the scene's material repeat times within its length: Length 100, repeat 3 and a
        // = 50 give b = 150 and a = 50.
        a = b - std::trunc(b / length) * length;
    }
    switch (uint8_t(SceneKind)) {
    case skPlayFrames:
    case skShowFromFramelist:
        return PlayFrames(a);
    case skMorph:
        return Morph(a, false);
    case skMorphAll:
        return Morph(a, true);
    case skText:
    case skClock:
        TextFrames(out, a, t);
        return nullptr;
    default:
        return nullptr;
    }
}

int64_t TScene::FrameIndexAt(double a) const {
    IFrameSource* src = Source;
    if (!src) return -1;
    const int64_t first = FirstFrame, last = LastFrame, length = std::max<int32_t>(Length, 1);
    // The count follows the range as it is now, in 64 bits: Nearest(a) x n overflows 32 bits on
    // long scenes over many frames.
    const int64_t n = std::llabs(last - first) + 1;
    // Example: range 10..19 (n = 10), Length 100, a = 55 gives i = 5 and index 15; the reversed
    // range 19..10 gives i = 4 and index 14.
    int64_t i = Nearest(a) * n / length;
    if (first > last) i = std::max<int64_t>(n - i - 1, 0);
    // Rounding a near the end can give i = n, which is held to the last frame.
    i = std::min(i, n - 1);
    const int64_t index = i + std::min(first, last);
    // A range reaching past the source's frames yields -1 instead of a bad index.
    if (index < 0 || index >= src->GetFrameCount()) return -1;
    return index;
}

TFrameObj* TScene::PlayFrames(double a) {
    IFrameSource* src = Source;
    if (!src) return nullptr;
    const int64_t index = FrameIndexAt(a);
    if (index < 0) {
        RecordError(191);
        return nullptr;
    }
    return src->PlayFrame(int32_t(index), SourceCopies[0]);
}

TFrameObj* TScene::Morph(double a, bool all) {
    IFrameSource* src = Source;
    if (!src) return nullptr;
    const int64_t first = FirstFrame, last = LastFrame;
    const double length = Length;
    int64_t fromIndex, toIndex;
    double s;
    if (!all) {
        // A single morph blends first into last across the whole scene, s running from 0 to just
        // under 1.
        fromIndex = first, toIndex = last, s = a / length;
    } else {
        if (first == last) {
            if (first < 0 || first >= src->GetFrameCount()) return RecordError(191), nullptr;
            return src->PlayFrame(int32_t(first), SourceCopies[0]);
        }
        const int64_t d = std::llabs(last - first);
        // Morph-all splits the scene into d equal parts, one per pair of neighbouring frames:
        // range 0..4, Length 100 and a = 60 give d = 4, k = 2, frames 2 into 3 at s = 0.4.
        const int64_t k = std::clamp<int64_t>(Truncate(a * double(d) / length), 0, d - 1);
        if (first <= last)
            fromIndex = first + k, toIndex = first + k + 1;
        else
            fromIndex = first - k, toIndex = first - k - 1;
        s = Frac(a / (length / double(d)));
    }
    const int64_t count = src->GetFrameCount();
    // Frames outside the source yield none without recording an error.
    if (fromIndex < 0 || toIndex < 0 || fromIndex >= count || toIndex >= count) return nullptr;
    TFrameObj* from = src->PlayFrame(int32_t(fromIndex), SourceCopies[0]);
    TFrameObj* to = src->PlayFrame(int32_t(toIndex), SourceCopies[1]);
    if (!from || !to) return nullptr;
    const int32_t cf = from->GetCount(), ct = to->GetCount();
    // An empty end of the morph leaves the other frame as it is.
    if (cf == 0) return to;
    if (ct == 0) return from;
    // The longer frame sets the point count; each point pairs with the point at the same relative
    // position in the shorter frame.
    const int32_t n = std::max(cf, ct);
    WorkFrame.Clear();
    const TFramePoint* fp = from->Data();
    const TFramePoint* tp = to->Data();
    // Adds the rounded difference scaled by s to the first value, so s = 0 gives the from-frame
    // exactly.
    auto lerp = [s](double x, double y) { return x + double(Nearest((y - x) * s)); };
    for (int32_t i = 0; i < n; ++i) {
        // Index pairs are computed per point, so frames of any size morph.
        const int64_t fi = n == 1 ? 0 : Nearest(double(i) * (cf - 1) / (n - 1));
        const int64_t ti = n == 1 ? 0 : Nearest(double(i) * (ct - 1) / (n - 1));
        const TFramePoint& p = fp[fi];
        const TFramePoint& q = tp[ti];
        // Status and repeat come from the nearer of the two frames.
        const TFramePoint& kept = s < 0.5 ? p : q;
        TFramePoint* r =
            WorkFrame.AddPoint(kept.Status, kept.Repeat, float(lerp(p.X, q.X)), float(lerp(p.Y, q.Y)),
                               float(lerp(p.Z, q.Z)), uint8_t(lerp(p.R, q.R)), uint8_t(lerp(p.G, q.G)),
                               uint8_t(lerp(p.B, q.B)), uint8_t(lerp(p.Intensity, q.Intensity)));
        // When a point cannot be added, 198 is recorded and an empty WorkFrame is returned rather
        // than none.
        if (!r) {
            RecordError(198);
            WorkFrame.Clear();
            return &WorkFrame;
        }
    }
    return &WorkFrame;
}

void TScene::TextFrames(TCollectLists& out, double a, double t) {
    IGlyphSource* font = Timeline ? Timeline->TextFont : nullptr;
    // Without the timeline's font no letters are appended.
    if (!font) return;
    const bool clock = SceneKind == skClock;
    std::u32string clockText;
    if (clock) clockText = ClockText();
    const std::u32string& text = clock ? clockText : Text_;
    // The clock always stands still (mode 2); an out-of-range text mode scrolls as mode 0.
    int32_t mode = clock ? 2 : int32_t(TextMode);
    if (mode < 0 || mode > 2) mode = 0;
    const size_t len = text.size();

    // Width: each letter's gap (except the first's) and width, in coordinate units.
    int64_t width = 0;
    for (size_t k = 0; k < len; ++k) {
        // Font quarter units x 4 give coordinate units; the first letter's gap is left out.
        if (k > 0) width += 4 * int64_t(font->GlyphGap(text[k]));
        width += 4 * int64_t(font->GlyphWidth(text[k]));
    }
    const int64_t speed = TextSpeed, v = std::llabs(speed);
    int64_t o;
    if (mode == 1) {
        const double denom = double(Length) * 10;
        // Mode 1 ties one full pass to the scene's length: p is the fraction of the pass done, the
        // text crossing 4096 units plus its own width.
        const double p = denom == 0 ? 0 : Frac(a * double(v) / denom);
        if (speed > 0)
            o = 2048 - Nearest(p * double(width + 4096));
        else
            o = Nearest(p * double(width + 4096)) - width - 2048;
    } else if (mode == 0) {
        if (speed > 0)
            o = Nearest(-1.2 * a * double(v)) % (width + 4096) + 2048;
        else
            o = Nearest(1.2 * a * double(v)) % (width + 4096) - width - 2048;
    } else {
        // Mode 2 centres the text, shifted by 20 x speed: speed 0 gives -width / 2.
        o = 20 * speed - width / 2;
    }
    TextWidth = int32_t(std::clamp<int64_t>(width, 0, INT32_MAX));
    LineOffset = int32_t(std::clamp<int64_t>(o, INT32_MIN, INT32_MAX));

    int64_t x = 0;
    for (size_t k = 0; k < len; ++k) {
        if (k > 0) x += 4 * int64_t(font->GlyphGap(text[k]));
        const int64_t next = x + 4 * int64_t(font->GlyphWidth(text[k]));
        TFrameObj* glyph = font->GlyphFrame(text[k]);
        // Only letters that reach into -2047..2047 are appended.
        if (glyph && glyph->GetCount() > 0 && next + o >= -2047 && x + o < 2048)
            out.Append(glyph, int32_t(std::clamp<int64_t>(x + o, INT32_MIN, INT32_MAX)), *this, t);
        x = next;
    }
}

void TScene::Sanitise() {
    // Speed is limited to -100..100.
    TextSpeed = std::clamp<int32_t>(TextSpeed, -100, 100);
    if (TextMode < 0 || TextMode > 2) TextMode = 0;
    Effect->Sanitise();
}

void TScene::CopyFrom(const TScene& o) {
    Start = int32_t(o.Start);
    RequestedStart = int32_t(o.RequestedStart);
    Length = int32_t(o.Length);
    Source = o.Source.load();
    FirstFrame = int32_t(o.FirstFrame);
    LastFrame = int32_t(o.LastFrame);
    Effect->CopyFrom(*o.Effect);
    SceneKind = uint8_t(o.SceneKind);
    Text_ = o.Text_;
    TextSpeed = int32_t(o.TextSpeed);
    TextMode = int32_t(o.TextMode);
    // Track and Timeline are not copied; CopiedStart and CopiedTrackIndex remember where the
    // original stood.
    CopiedStart = o.Start;
    CopiedTrackIndex = o.Track ? o.Track->Index : 0;
}

void TScene::FramesDeleted(int32_t first, int32_t last) {
    // The deleted range is put in order; the scene's direction is remembered and restored below.
    if (first > last) std::swap(first, last);
    const bool forwards = FirstFrame <= LastFrame;
    int64_t lo = std::min<int32_t>(FirstFrame, LastFrame), hi = std::max<int32_t>(FirstFrame, LastFrame);
    // With range 10..20: deleting 5..8 gives 6..16, 12..14 gives 10..17, 15..25 gives 10..14,
    // 5..12 gives 5..12, 5..25 empties it.
    const int64_t c = int64_t(last) - first + 1;
    // Deletions wholly after the range change nothing and send no notification.
    if (hi < first) return;
    if (lo > last) {
        lo -= c, hi -= c;
    } else if (first > lo && last < hi) {
        hi -= c;
    } else if (first > lo) {
        hi = first - 1;
    } else if (last < hi) {
        lo = first;
        hi -= c;
    } else {
        hi = lo - 1; // the whole range went
    }
    if (hi < lo) {
        // -1 marks a scene without frames, and the frame kinds become pause.
        FirstFrame = LastFrame = -1;
        if (IsFrameKind(SceneKind)) SceneKind = skPause;
    } else {
        FirstFrame = int32_t(forwards ? lo : hi);
        LastFrame = int32_t(forwards ? hi : lo);
    }
    Changed();
}

void TScene::FramesInserted(int32_t position, int32_t count) {
    const bool forwards = FirstFrame <= LastFrame;
    int64_t lo = std::min<int32_t>(FirstFrame, LastFrame), hi = std::max<int32_t>(FirstFrame, LastFrame);
    // An unset range is not moved.
    if (lo < 0) return;
    // Range 10..20 with 3 frames inserted at 15 gives 10..23; at 10 or before gives 13..23; after
    // 20 changes nothing.
    if (position > lo && position <= hi)
        hi += count;
    else if (position <= lo)
        lo += count, hi += count;
    else
        return;
    FirstFrame = int32_t(forwards ? lo : hi);
    LastFrame = int32_t(forwards ? hi : lo);
    Changed();
}

TCFScene::TCFScene(TTrack* track) : TScene(track) {
    // The crossfade kind yields nothing; GetFrameAt is overridden to return none anyway.
    SceneKind = skCrossfade;
}

TEffectScene::TEffectScene(TEffectCollection* collection)
    : TScene(static_cast<TTrack*>(nullptr)), Collection(collection) {
    Start = RequestedStart = 0;
    Length = 100;
}

} // namespace corva
