// Scenes: timed items on a track that yield laser output while the show time lies inside them.
//
// A scene plays a range of frames of a framesource, morphs between frames, writes text or the
// time of day, or yields nothing (pause, comment). Every scene owns a TEffect. TCFScene is a
// crossfade marker; TEffectScene is the time span of an effect collection.
//
// Threads: GetFrameAt runs on the play thread inside the play cycle and on the user-interface
// thread for thumbnails (on private copies: the morph kinds write the scene's WorkFrame). Times,
// range and kind are TShared values the user may change at any moment; the text and the source
// change only as structural edits (under the timeline's structure lock).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Frame.h"
#include "core/FrameSource.h"
#include "core/Settings.h"
#include "show/Effect.h"

namespace corva {

class TTrack;
class TTimeline;
class TEffectTrack;
struct TCollectLists;

// The letters of the show's vector font, by character. Widths and gaps are the font's quarter
// units: gap is the space before the glyph, width the glyph's width with the space after it. A
// character the font does not have gives no frame and width and gap 0.
class IGlyphSource {
public:
    virtual ~IGlyphSource() = default;
    // The letter's frame, or none when the font has no glyph for it.
    virtual TFrameObj* GlyphFrame(char32_t c) = 0;
    virtual int32_t GlyphWidth(char32_t c) = 0;
    virtual int32_t GlyphGap(char32_t c) = 0;
};

// The clock scene's text; the default gives the local time of day as "HH:MM:SS".
using TClockTextFn = std::u32string (*)();
void SetClockText(TClockTextFn fn);
std::u32string ClockText();

enum TSceneKind : uint8_t {
    skNone = 0,
    skPlayFrames = 1,
    skPause = 2,
    skText = 3,
    skMorph = 4,
    skMorphAll = 5,
    skCrossfade = 6,
    skClock = 7,
    skComment = 8,
    skShowFromFramelist = 9,
};

// Starts are kept in 0..359900: below 0 gives 0, above 360000 gives 359900.
int32_t ClampStart(int64_t tick);
constexpr int32_t MinSceneLength = 4;

class TScene {
public:
    // A new scene of kind 0 on the track (Start -1 until set, Length 1).
    explicit TScene(TTrack* track);
    // A play-frames scene of one frame, 100 ticks long.
    TScene(TTrack* track, int32_t start, int32_t frame, IFrameSource* source);
    // A detached scene (the master scene).
    explicit TScene(TTimeline* timeline);
    virtual ~TScene();
    TScene(const TScene&) = delete;
    TScene& operator=(const TScene&) = delete;

    void SetStart(int64_t tick);
    void SetLength(int32_t ticks);
    int32_t End() const { return Start + Length; }
    void SetKind(uint8_t kind);
    // With a source: it becomes Source with a one-frame count; with none the frame kinds become
    // pause. Structural: the caller holds the structure lock while the show plays.
    void SetSource(IFrameSource* source);
    // LastFrame := FirstFrame + n - 1 (n <= 0 gives a backwards range).
    void SetFrameCount(int32_t n);
    void SetRange(int32_t first, int32_t last);
    // Frames in the range, |LastFrame - FirstFrame| + 1; 0 without a source.
    int32_t FrameCount() const;
    // FirstFrame and LastFrame exchange.
    void ReverseFrameRange();
    // Structural, like SetSource.
    void SetText(std::u32string text);
    const std::u32string& Text() const { return Text_; }

    // The scene's frame at show time t, or none. Text and clock append their letters to the
    // lists themselves and return none. Failures record 191 and yield none.
    virtual TFrameObj* GetFrameAt(TCollectLists& out, double t);

    // Text speed and mode from a file brought into the editors' ranges (an unknown mode scrolls
    // at absolute speed), and the effect's values likewise.
    void Sanitise();
    // Copies start, length, source, range, effect, kind, text and text settings of other.
    void CopyFrom(const TScene& other);
    // The source lost frames first..last, or got count frames before position.
    void FramesDeleted(int32_t first, int32_t last);
    void FramesInserted(int32_t position, int32_t count);

    // The index in the source of the frame a play-frames scene shows a ticks after its start, or
    // -1 without a source or outside the source's frames.
    int64_t FrameIndexAt(double a) const;

    // Redraws the box (notifies the timeline's view).
    void Changed();
    // The hint of the box.
    std::string Description() const;
    TTimeline* GetTimeline() const { return Timeline; }

    TShared<int32_t> Start = -1;
    TShared<int32_t> RequestedStart = -1;
    TShared<int32_t> Length = 1;
    TShared<int32_t> FirstFrame = -1, LastFrame = -1;
    TShared<uint8_t> SceneKind = skNone;
    TShared<int32_t> TextSpeed = 10;
    TShared<int32_t> TextMode = 0;
    // Published by the last text evaluation of this scene, for the rainbow of text.
    TShared<int32_t> TextWidth = 0;
    TShared<int32_t> LineOffset = 0;
    std::atomic<IFrameSource*> Source{nullptr};
    // The framelist a show file named for this scene when it could not be found: kept as stored
    // and written back while the scene has no source, so that saving does not lose it.
    std::string StoredSource;

    std::unique_ptr<TEffect> Effect;
    TTrack* Track = nullptr;
    TTimeline* Timeline = nullptr;
    bool Detached = false;
    int32_t CopiedTrackIndex = 0, CopiedStart = 0;
    int32_t TrackIndexAtPress = 0;
    // The morph kinds' output.
    TFrameObj WorkFrame;
    // The play cycle's copies of source frames that are rendered from editor scenes (a morph
    // reads two).
    std::array<TFrameObj, 2> SourceCopies;

protected:
    TFrameObj* PlayFrames(double a);
    TFrameObj* Morph(double a, bool all);
    void TextFrames(TCollectLists& out, double a, double t);
    void Recount();

private:
    std::u32string Text_;
};

// A crossfade marker: shown and selectable, yields nothing.
class TCFScene : public TScene {
public:
    explicit TCFScene(TTrack* track);
    TFrameObj* GetFrameAt(TCollectLists&, double) override { return nullptr; }
};

// The time span of an effect collection.
class TEffectScene : public TScene {
public:
    explicit TEffectScene(TEffectCollection* collection);
    TFrameObj* GetFrameAt(TCollectLists&, double) override { return nullptr; }
    bool Covers(double t) const { return Start <= t && t <= double(Start) + double(Length); }

    TEffectCollection* Collection = nullptr;
    TEffectTrack* EffectTrack = nullptr;
};

} // namespace corva
