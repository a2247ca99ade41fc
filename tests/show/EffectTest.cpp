/*
 * Tests the scene effect and the single effects on their own and inside an effect list. This
 * covers interpolation, brightness from fades and flashing, draw-in/out blanking, hue ranges,
 * recolouring, projector tables, the order of geometry steps, bulk edits, and the sanitising of
 * values loaded from files. The global operator new is replaced so one test can count heap
 * allocations along the per-point path.
 */
#include "show/Effect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/Frame.h"
#include "show/Scene.h"
#include "show/Timeline.h"

// Counts allocations made by this thread while armed, to show the point path allocates nothing.
namespace {
// Both flags are per thread, so only allocations made by the thread that arms the counter are
// counted.
thread_local bool countAllocations = false;
thread_local int allocations = 0;
} // namespace
void* operator new(std::size_t n) {
    if (countAllocations) ++allocations;
    // A zero-byte request still gets a distinct non-null block, and failure throws bad_alloc as
    // operator new must.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// The deletes release with free because the replaced new takes its memory from malloc; the sized
// form is replaced too so no deallocation bypasses it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace corva {
namespace {

TEST(Interp, RunsRepeatTimesAndEndsOnTheEndValue) {
    struct Case {
        double p, start, end, repeat, expected;
    } cases[] = {{0.5, 0, 100, 2, 0}, {0.25, 0, 100, 2, 50}, {1, 0, 100, 2, 100}, {0.3, 10, 20, 0, 13}};
    for (auto c : cases)
        EXPECT_NEAR(Interp(c.p, c.start, c.end, c.repeat), c.expected, 1e-9) << c.p;
}

// A detached scene from 0 to 100 ticks carries the effect under test.
struct EffectFixture : ::testing::Test {
    // The null timeline leaves the scene detached; the scene owns the effect that e refers to, so
    // the fixture keeps both alive together.
    TScene scene{static_cast<TTimeline*>(nullptr)};
    TEffect& e = *scene.Effect;
    EffectFixture() {
        scene.Start = 0;
        scene.Length = 100;
    }
    // Colour of a point at progress p (= t / 100).
    uint32_t ColourAt(double t, uint8_t r, uint8_t g, uint8_t b, bool& blank, int index = 0, int count = 1) {
        e.Prepare(count, t);
        PointContext().PointIndex = index;
        PointContext().PointCount = count;
        return e.Colour(nullptr, r, g, b, blank, 1.0);
    }
    static double HueOf(uint32_t c) {
        // The channel order matches PackRgb as the tests use it: red in the low byte, then green,
        // then blue, each scaled to 0..1 for the conversion.
        return RgbToHls((c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0).H;
    }
};

// Brightness ramps over the fade spans. Fade-in 0.2 at progress 0.1 gives 0.5. A fade-out starting
// at 0.8 is halfway down at 0.9, which also gives 0.5.
TEST_F(EffectFixture, FadeInAndOut) {
    e.FadeIn = 0.2;
    e.Prepare(1, 10);
    EXPECT_NEAR(e.Brightness, 0.5, 1e-6);
    e.Prepare(1, 50);
    EXPECT_NEAR(e.Brightness, 1, 1e-6);
    e.FadeIn = 0;
    e.FadeOut = 0.8;
    e.Prepare(1, 90);
    EXPECT_NEAR(e.Brightness, 0.5, 1e-6);
}

TEST_F(EffectFixture, FlashGivesLightDuringTheOnTime) {
    scene.Length = 400;
    e.FlashOnFrom = e.FlashOnTo = 5;
    e.FlashOffFrom = e.FlashOffTo = 5;
    // With these settings and a 400-tick scene, light and dark alternate every 20 ticks: lit from
    // 0 to 19, dark from 20 to 39, lit again from 40.
    for (int t : {0, 10, 19, 40, 59, 80}) {
        e.Prepare(1, t);
        EXPECT_EQ(e.Brightness, 1) << t;
    }
    for (int t : {20, 30, 39, 60, 79}) {
        e.Prepare(1, t);
        EXPECT_EQ(e.Brightness, 0) << t;
    }
    // With no on time at all, the flash yields no light rather than steady light.
    e.FlashOnFrom = e.FlashOnTo = e.FlashOffFrom = e.FlashOffTo = 0;
    e.Prepare(1, 10);
    EXPECT_EQ(e.Brightness, 0);
}

TEST_F(EffectFixture, DrawInAndOut) {
    bool blank;
    auto lit = [&](int i) {
        ColourAt(50, 255, 255, 255, blank, i, 100);
        return !blank;
    };
    // Halfway through a 100-point frame, drawing in lights points 0 to 50. Draw-back lights from
    // the end, 49 to 99. Drawing out lights the rest, from 50.
    e.Draw = TDrawMode::In;
    EXPECT_TRUE(lit(0));
    EXPECT_TRUE(lit(50));
    EXPECT_FALSE(lit(51));
    EXPECT_FALSE(lit(99));
    e.DrawBack = true;
    EXPECT_FALSE(lit(48));
    EXPECT_TRUE(lit(49));
    EXPECT_TRUE(lit(99));
    e.DrawBack = false;
    e.Draw = TDrawMode::Out;
    EXPECT_FALSE(lit(49));
    EXPECT_TRUE(lit(50));
}

TEST_F(EffectFixture, HueRanges) {
    bool blank;
    // Unset ranges leave colours as they are.
    for (uint32_t c : {0x123456u, 0xFF0000u, 0x00FF80u, 0x808080u})
        EXPECT_EQ(ColourAt(70, c & 0xFF, (c >> 8) & 0xFF, c >> 16, blank), c);

    e.HueFromStart = 0;
    e.HueFromEnd = 60;
    e.HueToStart = 120;
    e.HueToEnd = 180;
    // At the end, red (hue 0) comes out green; halfway through, its hue is near 60 degrees.
    EXPECT_EQ(ColourAt(100, 255, 0, 0, blank), PackRgb(0, 255, 0));
    EXPECT_NEAR(HueOf(ColourAt(50, 255, 0, 0, blank)), 60, 1);
    // A grey has no hue to change.
    EXPECT_EQ(ColourAt(100, 90, 90, 90, blank), PackRgb(90, 90, 90));

    // A complete morph turns the hue through 360 degrees: back to red at the end, cyan halfway.
    e.SetCompleteHueMorph();
    EXPECT_EQ(ColourAt(100, 255, 0, 0, blank), PackRgb(255, 0, 0));
    EXPECT_NEAR(HueOf(ColourAt(50, 255, 0, 0, blank)), 180, 1);
}

TEST_F(EffectFixture, PickRainbowTablesAndMaster) {
    bool blank;
    // Pick replaces every colour with PickColour, whatever the input.
    e.Recolour = TRecolour::Pick;
    e.PickColour = 0x00FF00; // green
    EXPECT_EQ(ColourAt(10, 255, 0, 0, blank), PackRgb(0, 255, 0));

    e.Recolour = TRecolour::Rainbow;
    // A frame of one point sits at the start of the rainbow (red), without dividing by zero.
    EXPECT_EQ(ColourAt(10, 0, 0, 255, blank, 0, 1), PackRgb(255, 0, 0));
    // Point 1 of 3 lands near the middle of the hue circle.
    EXPECT_NEAR(HueOf(ColourAt(10, 0, 0, 255, blank, 1, 3)), 179.5, 1);

    e.Recolour = TRecolour::None;
    auto projector = std::make_unique<TProjectorSettings>();
    for (auto ch : {TableRed, TableGreen, TableBlue})
        for (int i = 0; i < 256; ++i)
            projector->Tables[ch][size_t(i)] = uint8_t(i / 2);
    e.Prepare(1, 10);
    // The tables halve each channel, so 200, 100, 0 becomes 100, 50, 0, the same as a master of
    // 0.5 without a projector. Pure black comes back as 0 with blank set.
    EXPECT_EQ(e.Colour(projector.get(), 200, 100, 0, blank, 1.0), PackRgb(100, 50, 0));
    EXPECT_EQ(e.Colour(nullptr, 200, 100, 0, blank, 0.5), PackRgb(100, 50, 0));
    EXPECT_FALSE(blank);
    EXPECT_EQ(e.Colour(nullptr, 0, 0, 0, blank, 1.0), 0u);
    EXPECT_TRUE(blank);
}

// Turning before moving is what keeps the 100 in x. Moving first would carry the offset through
// the quarter turn, and x would come out at 2048.
TEST_F(EffectFixture, GeometryScalesThenRotatesThenMoves) {
    e.SizeXStart = e.SizeXEnd = 0.5;
    e.RotAxis[2] = 2;
    e.RotStart[2] = e.RotEnd[2] = 90;
    e.MoveXStart = e.MoveXEnd = 100;
    e.Prepare(1, 50);
    TVector v(3048, 2048, 2048, 1);
    e.TransformVector(v, v);
    // Scaled to 2548, turned a quarter about the centre to y 2548, moved by 100 in x.
    EXPECT_FLOAT_EQ(v.X, 2148);
    EXPECT_FLOAT_EQ(v.Y, 2548);
}

TEST_F(EffectFixture, BulkEdits) {
    e.RotStart[0] = 10, e.RotEnd[0] = 20;
    e.MoveXStart = 1, e.MoveXEnd = 2;
    e.FadeIn = 0.1, e.FadeOut = 0.7;
    e.FlashOnFrom = 3, e.FlashOnTo = 4;
    e.Draw = TDrawMode::In;
    scene.FirstFrame = 2, scene.LastFrame = 9;
    // Reversing swaps each start/end pair. It mirrors the fades: fade-in becomes 1 - 0.7 = 0.3 and
    // fade-out becomes 1 - 0.1 = 0.9. It also swaps the flash on-values, turns drawing in into
    // drawing out with draw-back, and swaps the scene's first and last frame.
    e.ReverseAllEffects();
    EXPECT_EQ(double(e.RotStart[0]), 20);
    EXPECT_EQ(double(e.RotEnd[0]), 10);
    EXPECT_EQ(double(e.MoveXStart), 2);
    EXPECT_NEAR(e.FadeIn, 0.3, 1e-12);
    EXPECT_NEAR(e.FadeOut, 0.9, 1e-12);
    EXPECT_EQ(double(e.FlashOnFrom), 4);
    EXPECT_EQ(TDrawMode(e.Draw), TDrawMode::Out);
    EXPECT_TRUE(e.DrawBack);
    EXPECT_EQ(scene.FirstFrame, 9);
    EXPECT_EQ(scene.LastFrame, 2);

    // Start values are copied over the end values. The fade-out follows the fade-in as its mirror:
    // 1 - 0.3 = 0.7.
    e.SetAllToStartValues();
    EXPECT_EQ(double(e.RotEnd[0]), 20);
    EXPECT_EQ(double(e.MoveXEnd), 2);
    EXPECT_NEAR(e.FadeOut, 0.7, 1e-12);
    e.RotEnd[0] = 5;
    e.SetAllToEndValues();
    EXPECT_EQ(double(e.RotStart[0]), 5);
}

struct SingleEffectFixture : ::testing::Test {
    TEffectCollection c;
    SingleEffectFixture() {
        c.EffectScene->Start = 0;
        c.EffectScene->Length = 100;
    }
    // Prepares the effect at time t on the collection's 0..100 scene and passes one point through,
    // with z at the centre 2048.
    TVector Through(TSingleEffect& e, double t, float x, float y) {
        e.Prepare(1, t);
        TVector v(x, y, 2048, 1);
        e.TransformVector(v, v);
        return v;
    }
};

TEST_F(SingleEffectFixture, TranslateRotateScaleSpiralSine) {
    auto* move =
        static_cast<TEffectTranslate*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Translate, &c)));
    move->XStart = move->XEnd = 100;
    EXPECT_FLOAT_EQ(Through(*move, 30, 100, 100).X, 2148);

    auto* rot =
        static_cast<TEffectRotation*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, &c)));
    rot->Axis = 2;
    rot->EndAngle = 360;
    // A full turn at progress 0.5 is 180 degrees, so 100 right of the centre becomes 100 left:
    // 2148 becomes 1948.
    const TVector r = Through(*rot, 50, 2148, 2048); // half a turn
    EXPECT_FLOAT_EQ(r.X, 1948);
    EXPECT_FLOAT_EQ(r.Y, 2048);

    auto* size = static_cast<TEffectScale*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Scale, &c)));
    size->XStart = size->XEnd = 50;
    // At 50 percent, the 1000-unit offset from the centre halves: 3048 becomes 2548.
    EXPECT_FLOAT_EQ(Through(*size, 10, 3048, 2048).X, 2548);

    auto* spiral =
        static_cast<TEffectSpiral*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Spiral, &c)));
    // At the end the centre has spiralled into the middle.
    EXPECT_NEAR(Through(*spiral, 100, 2048, 2048).X, 2048, 1);
    EXPECT_NEAR(Through(*spiral, 100, 2048, 2048).Y, 2048, 1);

    auto* sine = static_cast<TEffectSinus*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, &c)));
    sine->Amplitude = 0;
    EXPECT_FLOAT_EQ(Through(*sine, 40, 1234.5f, 777.25f).Y, 777.25f);
    sine->Amplitude = 100;
    sine->Frequency = 0; // damaged value: no division by zero
    EXPECT_TRUE(std::isfinite(Through(*sine, 40, 1000, 1000).Y));
}

TEST_F(SingleEffectFixture, EmptySpanLeavesThePointAlone) {
    auto* move =
        static_cast<TEffectTranslate*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Translate, &c)));
    move->XStart = move->XEnd = 100;
    // With a zero-length scene, the test expects the translate to leave the point where it was.
    c.EffectScene->Length = 0;
    EXPECT_FLOAT_EQ(Through(*move, 30, 100, 100).X, 100);
}

TEST_F(SingleEffectFixture, IsActiveNeedsEffectAndCollection) {
    auto* e = c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Translate, &c));
    // An effect counts as active only while both it and its collection are enabled.
    EXPECT_TRUE(IsActive(*e));
    c.Enabled = false;
    EXPECT_FALSE(IsActive(*e));
    c.Enabled = true;
    e->Enabled = false;
    EXPECT_FALSE(IsActive(*e));
}

TEST(EffectList, PointPathAllocatesNothing) {
    TScene scene{static_cast<TTimeline*>(nullptr)};
    scene.Start = 0, scene.Length = 100;
    TEffect& e = *scene.Effect;
    e.RotEnd[0] = 90, e.RotEnd[1] = 45, e.RotEnd[2] = 30;
    e.MoveXEnd = 300, e.SizeYEnd = 0.5, e.HueToEnd = 90, e.HueFromEnd = 360;
    e.Recolour = TRecolour::Rainbow;
    TEffectCollection c;
    c.EffectScene->Length = 100;
    auto* sine = c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, &c));
    TEffectList list;
    list.Items = {&e, sine};
    // The list is prepared once for 100 points at time 40. After that, only ProcessPoint runs
    // inside the counted window.
    list.Prepare(100, 40);
    TFramePoint p{1000, 1500, 2048, 255, 128, 0, 255, 1, 0, 0};
    TVector v;
    bool blank;
    uint8_t intensity;
    uint32_t sum = 0;
    countAllocations = true;
    allocations = 0;
    for (int i = 0; i < 100; ++i)
        sum += list.ProcessPoint(p, i, 100, nullptr, 1.0, v, blank, intensity);
    countAllocations = false;
    EXPECT_EQ(allocations, 0);
    // A non-zero sum shows the loop really produced colours, so zero allocations is not down to
    // skipped work.
    EXPECT_NE(sum, 0u);
}

TEST(EffectList, SkipsInactiveSingleEffectsAndClips) {
    TScene scene{static_cast<TTimeline*>(nullptr)};
    scene.Start = 0, scene.Length = 100;
    TEffectCollection c;
    c.EffectScene->Length = 100;
    auto* move =
        static_cast<TEffectTranslate*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Translate, &c)));
    move->XStart = move->XEnd = 100;
    scene.Effect->TextOffset = 10;
    TEffectList list;
    list.Items = {scene.Effect.get(), move};
    list.Prepare(1, 50);
    TFramePoint p{3000, 100, 2048, 255, 0, 0, 255, 1, 0, 0};
    TVector v;
    bool blank;
    uint8_t intensity;
    list.ProcessPoint(p, 0, 1, nullptr, 1, v, blank, intensity);
    // The scene effect's text offset moves 3000 to 3010; the translate then pushes it past 4095,
    // where it is clipped.
    EXPECT_FLOAT_EQ(v.X, 4095); // 3010 + 2048, clipped
    move->Enabled = false;
    list.ProcessPoint(p, 0, 1, nullptr, 1, v, blank, intensity);
    EXPECT_FLOAT_EQ(v.X, 3010);
    EXPECT_EQ(intensity, 255);
}

} // namespace
} // namespace corva

namespace corva {
namespace {

TEST(Sanitise, FileValuesComeIntoTheEditorsRanges) {
    TScene scene{static_cast<TTimeline*>(nullptr)};
    TEffect& e = *scene.Effect;
    e.RotAxis[1] = 7;
    e.MoveXStart = 1e6;
    e.SizeYEnd = std::numeric_limits<double>::quiet_NaN();
    e.FadeOut = std::numeric_limits<double>::infinity();
    e.HueToEnd = 720; // many turns are fine
    e.FrameRepeat = 0;
    e.Recolour = TRecolour(9);
    scene.TextSpeed = 300;
    scene.TextMode = 5;
    // Each out-of-range value is brought back: axis 7 becomes 2, 1e6 becomes 4095, NaN size and
    // infinite fade become 1, a repeat of 0 becomes 1, recolour 9 becomes None, text speed 300
    // becomes 100 and text mode 5 becomes 0. A hue of 720 stays.
    scene.Sanitise();
    EXPECT_EQ(e.RotAxis[1], 2);
    EXPECT_EQ(double(e.MoveXStart), 4095);
    EXPECT_EQ(double(e.SizeYEnd), 1);
    EXPECT_EQ(double(e.FadeOut), 1);
    EXPECT_EQ(double(e.HueToEnd), 720);
    EXPECT_EQ(e.FrameRepeat, 1);
    EXPECT_EQ(TRecolour(e.Recolour), TRecolour::None);
    EXPECT_EQ(scene.TextSpeed, 100);
    EXPECT_EQ(scene.TextMode, 0);

    TEffectCollection c;
    auto* sine = static_cast<TEffectSinus*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, &c)));
    sine->Frequency = 0;
    sine->Amplitude = -5;
    // Frequency 0 rises to the slider minimum of 80 and a negative amplitude becomes 0. Below,
    // axis -1 becomes 0 and a scale end of 1000 is held at 200.
    sine->Sanitise();
    EXPECT_EQ(sine->Frequency, 80);
    EXPECT_EQ(sine->Amplitude, 0);
    auto* rot =
        static_cast<TEffectRotation*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, &c)));
    rot->Axis = -1;
    rot->Sanitise();
    EXPECT_EQ(rot->Axis, 0);
    auto* size = static_cast<TEffectScale*>(c.AddEffect(TSingleEffect::Create(TSingleEffectKind::Scale, &c)));
    size->XEnd = 1000;
    size->Sanitise();
    EXPECT_EQ(size->XEnd, 200);
}

} // namespace
} // namespace corva
