/*
 * Exercises how TScene::GetFrameAt picks or builds the frame for a show time in play-frames,
 * morph, text and clock scenes, and how ranges follow deleted and inserted frames, copying and
 * start clamping. SceneFixture holds one timeline, a 30-frame fake source and a TCollectLists.
 * Text scenes fill that TCollectLists with letter frames, offsets and effect lists, so tests that
 * call GetFrameAt more than once on text clear it in between. Play and FrameAt are the shortcuts
 * most tests use: one to place a play-frames scene on track 0, the other to turn the returned
 * frame back into a source index.
 */
#include "show/Scene.h"

#include <gtest/gtest.h>

#include "core/Error.h"
#include "show/Timeline.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

using test::TFakeFont;
using test::TFakeSource;

struct SceneFixture : ::testing::Test {
    TTimeline show;
    TFakeSource source{30};
    TCollectLists out;
    // AddScene sets only the first frame and the start, so the range and length are set afterwards
    // to give the scene its full span.
    TScene* Play(int first, int last, int start = 0, int length = 100) {
        TScene* s = show.Tracks[0]->AddScene(&source, first, start);
        s->SetRange(first, last);
        s->SetLength(length);
        return s;
    }
    // The CoversHalfOpenSpan cases read -1 from this when GetFrameAt returns no frame.
    int FrameAt(TScene* s, double t) { return TFakeSource::IndexOf(s->GetFrameAt(out, t)); }
};

// A scene at 1000 of length 100 covers 1000 up to but not including 1100, so both 999.9 and 1100
// fall outside it.
TEST_F(SceneFixture, CoversHalfOpenSpan) {
    TScene* s = Play(3, 3, 1000, 100);
    EXPECT_EQ(FrameAt(s, 999.9), -1);
    EXPECT_EQ(FrameAt(s, 1000), 3);
    EXPECT_EQ(FrameAt(s, 1099), 3);
    EXPECT_EQ(FrameAt(s, 1100), -1);
}

// The forwards cases fit frame = a x 25 / 100 rounded down, e.g. a = 49 gives 12 and a = 96 gives
// 24; backwards is 24 minus that. With FrameRepeat 2 the range plays twice: a = 50 gives 50 mod 25
// = 0, and a = 96 gives 48 mod 25 = 23.
TEST_F(SceneFixture, PlayFramesForwardsBackwardsAndRepeated) {
    TFakeSource many(25);
    TScene* s = show.Tracks[0]->AddScene(&many, 0, 0);
    s->SetRange(0, 24);
    struct Case {
        double a;
        int forwards, backwards, repeated;
    } cases[] = {{0, 0, 24, 0},    {3, 0, 24, 1},   {4, 1, 23, 2},   {7, 1, 23, 3},
                 {49, 12, 12, 24}, {50, 12, 12, 0}, {96, 24, 0, 23}, {99, 24, 0, 24}};
    // Each pass changes both the range and the repeat, so both are reset before the forwards
    // check.
    for (auto c : cases) {
        s->SetRange(0, 24);
        s->Effect->FrameRepeat = 0;
        EXPECT_EQ(FrameAt(s, c.a), c.forwards) << c.a;
        s->Effect->FrameRepeat = 2;
        EXPECT_EQ(FrameAt(s, c.a), c.repeated) << c.a;
        s->Effect->FrameRepeat = 0;
        s->SetRange(24, 0);
        EXPECT_EQ(FrameAt(s, c.a), c.backwards) << c.a;
    }
}

// 358999 x 10000 / 359000 rounds down to 9999, and 179500 x 10000 / 359000 is exactly 5000; both
// need the product in 64 bits.
TEST_F(SceneFixture, LongScenesOverManyFramesDoNotOverflow) {
    TFakeSource many(10000);
    TScene* s = show.Tracks[0]->AddScene(&many, 0, 0);
    s->SetRange(0, 9999);
    s->SetLength(359000);
    // Nearest(a) x n is 358 999 x 10 000 here, about 3.6e9: beyond 32 bits.
    ASSERT_GT(int64_t(358999) * 10000, int64_t(INT32_MAX));
    EXPECT_EQ(FrameAt(s, 358999), 9999);
    EXPECT_EQ(FrameAt(s, 179500), 5000);
}

// At 90 the range 25..40 reaches an index past the source's 30 frames, so no frame comes back and
// error 191 is recorded; clearing Errors first makes the code check meaningful.
TEST_F(SceneFixture, RangeOutsideTheSourceYieldsNone) {
    TScene* s = Play(25, 40);
    Errors().Clear();
    EXPECT_EQ(s->GetFrameAt(out, 90), nullptr);
    EXPECT_EQ(Errors().Code(), 191);
    // Removing the source turns the scene into a pause, which yields no frame.
    s->SetSource(nullptr);
    EXPECT_EQ(s->SceneKind, skPause);
    EXPECT_EQ(s->GetFrameAt(out, 10), nullptr);
}

// Over 300 ticks the range 2..5 has three steps of 100 ticks, so a = 150 is halfway from frame 3
// to 4: 300 + 50 = 350.
TEST_F(SceneFixture, MorphAllWalksEachStepInEitherDirection) {
    TScene* s = Play(2, 5, 0, 300);
    s->SetKind(skMorphAll);
    struct Case {
        double a;
        float x; // x of point 0: from + (to - from) x s, frames 100 apart
    } forwards[] = {{0, 200}, {50, 250}, {100, 300}, {150, 350}, {299, 499}},
      backwards[] = {{0, 500}, {50, 450}, {100, 400}, {250, 250}};
    for (auto c : forwards)
        EXPECT_FLOAT_EQ(s->GetFrameAt(out, c.a)->GetPoint(0)->X, c.x) << c.a;
    s->SetRange(5, 2);
    for (auto c : backwards)
        EXPECT_FLOAT_EQ(s->GetFrameAt(out, c.a)->GetPoint(0)->X, c.x) << c.a;
    // A one-frame range hands back the source's own frame object rather than a morphed copy.
    s->SetRange(4, 4);
    EXPECT_EQ(s->GetFrameAt(out, 10), source.GetFrame(4));
}

// The expected values fit point x running 0..9 in the 10-point frame and 1000..1039 in the
// 40-point one: at 0 the smaller frame is resampled to 40 points, so point i takes x = Nearest(i x
// 9 / 39).
TEST_F(SceneFixture, MorphResamplesToTheLargerFrameOfAnySize) {
    TFakeSource src(0);
    src.Add(10, 0);
    src.Add(40, 1000);
    src.Add(20000, 0); // larger than the output buffers
    src.Add(0, 0);
    TScene* s = show.Tracks[0]->AddScene(&src, 0, 0);
    s->SetKind(skMorph);
    s->SetRange(0, 1);
    TFrameObj* f = s->GetFrameAt(out, 0);
    ASSERT_EQ(f->GetCount(), 40);
    for (int i : {0, 1, 13, 20, 39})
        EXPECT_FLOAT_EQ(f->GetPoint(i)->X, float(Nearest(i * 9.0 / 39))) << i;
    f = s->GetFrameAt(out, 50);
    // Halfway through, point 39 lies midway between the last points of the two frames: (9 + 1039)
    // / 2.
    EXPECT_FLOAT_EQ(f->GetPoint(39)->X, float(Nearest((9 + 1039) / 2.0)));

    // A frame of 20000 points is still morphed at its full count.
    s->SetRange(0, 2);
    EXPECT_EQ(s->GetFrameAt(out, 50)->GetCount(), 20000);
    // An empty end leaves the other frame.
    s->SetRange(0, 3);
    EXPECT_EQ(s->GetFrameAt(out, 50), src.GetFrame(0));
}

// Adds a text scene from 0 to 100 reading "AB", drawn with the fake font the timeline is given.
struct TextFixture : SceneFixture {
    TFakeFont font;
    TScene* text = nullptr;
    TextFixture() {
        show.TextFont = &font;
        text = show.Tracks[0]->AddScene();
        text->SetStart(0);
        text->SetLength(100);
        text->SetKind(skText);
        text->SetText(U"AB");
    }
};

// Static mode centres the line: with a width of 840, the first letter starts at -420 and the
// second 440 further on, one letter of 400 plus a gap of 40.
TEST_F(TextFixture, WidthAndStaticPlacement) {
    text->TextMode = 2;
    text->TextSpeed = 0;
    text->GetFrameAt(out, 10);
    // 4 x 100 + 4 x 10 + 4 x 100.
    EXPECT_EQ(text->TextWidth, 840);
    ASSERT_EQ(out.Frames.size(), 2u);
    EXPECT_EQ(out.Offsets[0], -420);
    EXPECT_EQ(out.Offsets[1], -420 + 440);
    EXPECT_EQ(out.EffectLists[0].Items.front(), text->Effect.get());
}

// At the start of the relative scroll the line begins at 2048, the right edge. By the midpoint it
// has moved half of the text width plus 4096.
TEST_F(TextFixture, RelativeScrollCrossesOncePerScene) {
    text->TextMode = 1;
    text->TextSpeed = 10;
    text->GetFrameAt(out, 0);
    EXPECT_EQ(text->LineOffset, 2048);
    // Only letters inside the window play: at the start the line begins at the right edge.
    EXPECT_TRUE(out.Frames.empty());
    out.Clear();
    text->GetFrameAt(out, 50);
    EXPECT_EQ(text->LineOffset, 2048 - Nearest(0.5 * (840 + 4096)));
    EXPECT_EQ(out.Frames.size(), 2u);
}

// A negative speed wraps the other way, so the offset also takes off the text width.
TEST_F(TextFixture, AbsoluteScrollWrapsWithTheSignOfTheDistance) {
    text->TextMode = 0;
    text->TextSpeed = 10;
    text->GetFrameAt(out, 50);
    EXPECT_EQ(text->LineOffset, -600 + 2048);
    text->TextSpeed = -10;
    text->GetFrameAt(out, 50);
    EXPECT_EQ(text->LineOffset, 600 - 840 - 2048);
}

// The fake font has no glyph for "a", yet the gap before it still adds 40 to the width; only "A"
// yields a frame.
TEST_F(TextFixture, EmptyTextMissingGlyphsAndNoFont) {
    text->TextMode = 2;
    text->SetText(U"");
    text->GetFrameAt(out, 10);
    EXPECT_EQ(text->TextWidth, 0);
    EXPECT_TRUE(out.Frames.empty());
    text->SetText(U"a\nA");
    EXPECT_EQ(text->Text(), U"aA");
    text->GetFrameAt(out, 10);
    EXPECT_EQ(text->TextWidth, 40 + 400); // the gap before the letter still counts
    EXPECT_EQ(out.Frames.size(), 1u);
    // Without a font the scene returns no frame and adds no letters.
    show.TextFont = nullptr;
    out.Clear();
    EXPECT_EQ(text->GetFrameAt(out, 10), nullptr);
    EXPECT_TRUE(out.Frames.empty());
}

// The clock text source is global, so it is put back to nullptr at the end; three letters of 400
// with two gaps of 40 give 1280, centred at -640.
TEST_F(TextFixture, ClockShowsTheTimeStatically) {
    SetClockText([] { return std::u32string(U"AAA"); });
    text->SetKind(skClock);
    text->TextMode = 1; // ignored: the clock is static
    text->TextSpeed = 0;
    text->GetFrameAt(out, 10);
    EXPECT_EQ(out.Frames.size(), 3u);
    EXPECT_EQ(text->LineOffset, -(3 * 400 + 2 * 40) / 2);
    SetClockText(nullptr);
}

// A range deleted wholly becomes -1..-1 and the scene turns into a pause; every other case keeps
// play-frames.
TEST(SceneRange, FramesDeletedAndInserted) {
    struct Case {
        int first, last; // scene range
        int delFirst, delLast;
        int newFirst, newLast;
    } cases[] = {
        {8, 10, 3, 5, 5, 7},  // after the deletion: moves down
        {2, 9, 3, 5, 2, 6},   // inside: shrinks
        {0, 2, 3, 5, 0, 2},   // before: unchanged
        {2, 4, 3, 5, 2, 2},   // covers the end
        {4, 9, 3, 5, 3, 6},   // covers the beginning
        {3, 5, 3, 5, -1, -1}, // the whole range
        {9, 2, 3, 5, 6, 2},   // backwards ranges keep their direction
        {2, 5, 5, 5, 2, 4},   // the range's end is inside
    };
    for (auto c : cases) {
        // The cast picks the constructor that takes a timeline pointer.
        TScene s{static_cast<TTimeline*>(nullptr)};
        s.SceneKind = skPlayFrames;
        s.SetRange(c.first, c.last);
        s.FramesDeleted(c.delFirst, c.delLast);
        EXPECT_EQ(s.FirstFrame, c.newFirst) << c.first << ".." << c.last;
        EXPECT_EQ(s.LastFrame, c.newLast) << c.first << ".." << c.last;
        EXPECT_EQ(s.SceneKind, c.newFirst < 0 ? skPause : skPlayFrames);
    }
    struct Ins {
        int first, last, position, newFirst, newLast;
    } inserts[] = {{2, 6, 4, 2, 9}, {2, 6, 2, 5, 9}, {2, 6, 6, 2, 9}, {2, 6, 7, 2, 6}, {6, 2, 4, 9, 2}};
    for (auto c : inserts) {
        TScene s{static_cast<TTimeline*>(nullptr)};
        s.SetRange(c.first, c.last);
        s.FramesInserted(c.position, 3);
        EXPECT_EQ(s.FirstFrame, c.newFirst) << c.position;
        EXPECT_EQ(s.LastFrame, c.newLast) << c.position;
    }
}

// CopyFrom takes the start, length, range, effect and text settings. It also records where the
// copy came from: start 700 on track 0. The description counts frames from 1, so 1..4 reads "from
// 2 to 5".
TEST_F(SceneFixture, CopyFromTakesParametersAndRemembersTheOrigin) {
    TScene* a = Play(1, 4, 700, 250);
    a->Effect->RotEnd[1] = 33;
    a->TextSpeed = -7;
    show.AddTrack();
    TScene* b = show.Tracks[1]->AddScene();
    b->CopyFrom(*a);
    EXPECT_EQ(b->Start, 700);
    EXPECT_EQ(b->Length, 250);
    EXPECT_EQ(b->LastFrame, 4);
    EXPECT_EQ(double(b->Effect->RotEnd[1]), 33);
    EXPECT_EQ(b->TextSpeed, -7);
    EXPECT_EQ(b->CopiedStart, 700);
    EXPECT_EQ(b->CopiedTrackIndex, 0);
    EXPECT_EQ(b->Description(), "Scene: play frames from 2 to 5, framesource: fake.flx");
}

// Starts above the show's limit become 359900; negative starts become 0.
TEST(SceneStart, ClampedToTheShow) {
    EXPECT_EQ(ClampStart(370000), 359900);
    EXPECT_EQ(ClampStart(-5), 0);
    EXPECT_EQ(ClampStart(1234), 1234);
}

} // namespace
} // namespace corva
