/*
 * Tests the pipeline that turns frames into driver records. Most tests use buffer mode, where each
 * emission is appended to Buffer and counted in Count, and then check the record fields. The
 * real-time tests give the pipeline a fake clock whose reading count measures how long it waited.
 * Together the tests cover colour shift, repeats, blank jumps, blanking and colour rules, field
 * limits, effects, a full buffer, limits on broken settings, pacing, and the single real-time
 * record.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../show/ShowFixtures.h"
#include "core/Frame.h"
#include "output/playback/Pipeline.h"
#include "show/Timeline.h"

namespace corva {
namespace {

// A counter that advances by Step on every reading, and once by Jump at reading JumpAt.
class TFakeClock : public IPointClock {
public:
    // Each reading adds Step to T. The JumpAt-th reading first adds Jump, which acts as a stall.
    // With Step 1, Reads grows with the ticks spent waiting.
    int64_t Now() override {
        ++Reads;
        if (Reads == JumpAt) T += Jump;
        return T += Step;
    }
    int64_t Frequency() const override { return Freq; }
    // Reads is at least 1 by the time it is compared, so JumpAt -1 never fires. Freq is the number
    // of ticks per second.
    int64_t T = 0, Step = 1, Reads = 0, JumpAt = -1, Jump = 0, Freq = 1000000;
};

// A buffer pipeline on the identity projector with no blanks and no interpolation in reach.
std::unique_ptr<TPipeline> BufferPipeline() {
    // Shift 0 turns off the colour shift. A MaxDist of 100000 is larger than any jump on the
    // 0..4095 grid, so no interpolation blanks are added.
    auto p = std::make_unique<TPipeline>();
    p->BufferOnly = true;
    p->Config = TPipelineSettings{};
    p->Config.Shift = 0;
    p->Config.MaxDist = 100000;
    p->BeginCycle();
    return p;
}

// Points at x = 1000 + 10 i, red = 10 * (i + 1).
TFrameObj& Colours(TFrameObj& f, int n, uint8_t repeat = 0) {
    for (int i = 0; i < n; ++i)
        f.AddColorPoint(1, repeat, float(1000 + 10 * i), 2000, 2048, uint8_t(10 * (i + 1)), 0, 0);
    return f;
}

TEST(Pipeline, ColourShiftMovesColourAgainstTheBeam) {
    struct Case {
        int shift;
        std::vector<int> reds; // red of every emission after the jump's blank point
    };
    // Each emission takes the red of the point `shift` places earlier, clamped at the ends of the
    // frame. With shift 2, emission 3 takes point 1, red 20. With shift -2, emission 3 takes point
    // 5, clamped to point 4, red 50.
    for (const Case& c :
         {Case{0, {10, 20, 30, 40, 50}}, Case{2, {10, 10, 10, 20, 30}}, Case{-2, {30, 40, 50, 50, 50}}}) {
        auto p = BufferPipeline();
        p->Config.Shift = c.shift;
        TFrameObj f;
        p->WalkFrame(nullptr, &Colours(f, 5), nullptr, 0, 0);
        // One blank jump to the first point, followed by the five points.
        ASSERT_EQ(p->Count, 6) << c.shift;
        EXPECT_EQ(p->Buffer[0].Intensity, 0);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p->Buffer[size_t(i + 1)].R, c.reds[size_t(i)])
                << "shift " << c.shift << " emission " << i;
            EXPECT_EQ(p->Buffer[size_t(i + 1)].X, 1000 + 10 * i) << "geometry stays with the point";
        }
    }
}

TEST(Pipeline, RepeatsAreEmissionsOrCarriedByTheDevice) {
    for (bool deviceRepeats : {false, true}) {
        auto p = BufferPipeline();
        p->DeviceRepeats = deviceRepeats;
        TFrameObj f;
        f.AddColorPoint(1, 3, 100, 100, 2048, 255, 255, 255);
        f.AddColorPoint(1, 0, 200, 100, 2048, 255, 255, 255);
        p->WalkFrame(nullptr, &f, nullptr, 0, 0);
        // One blank at the destination, then the points.
        if (deviceRepeats) {
            // The device does the repeating, so each point is one record and carries its Repeat
            // count.
            ASSERT_EQ(p->Count, 3);
            EXPECT_EQ(p->Buffer[1].Repeat, 3);
            EXPECT_EQ(p->Buffer[2].Repeat, 0);
        } else {
            // The first point goes out 1 + 3 = 4 times, each time with Repeat 0. The blank before
            // it and the second point make 6.
            ASSERT_EQ(p->Count, 6);
            for (int i = 1; i <= 4; ++i)
                EXPECT_EQ(p->Buffer[size_t(i)].Repeat, 0);
            EXPECT_EQ(p->Buffer[5].X, 200);
        }
    }
}

TEST(Pipeline, BlankJumpAddsEndStartAndInterpolationBlanks) {
    struct Case {
        int dx, endBlank, startBlank;
        int expected;
    };
    // maxdist 100: a jump below 200 adds no interpolation; 1000 adds 10 points.
    for (const Case& c : {Case{150, 2, 3, 2 + 3 + 1}, Case{0, 0, 0, 1}, Case{1000, 1, 0, 1 + 10 + 1},
                          Case{-1000, 0, 0, 10 + 1}}) {
        auto p = BufferPipeline();
        p->Config.MaxDist = 100;
        p->Config.EndBlank = c.endBlank;
        p->Config.StartBlank = c.startBlank;
        p->BlankJump(nullptr, 2000, 2000, 2000 + c.dx, 2000, false);
        ASSERT_EQ(p->Count, c.expected) << c.dx;
        for (int i = 0; i < p->Count; ++i)
            EXPECT_EQ(p->Buffer[size_t(i)].Intensity, 0);
        EXPECT_EQ(p->Buffer[size_t(p->Count - 1)].X, 2000 + c.dx);
        EXPECT_EQ(p->LastX, 2000 + c.dx);
        if (c.dx == 1000) {
            EXPECT_EQ(p->Buffer[1].X, 2100); // after the end blank, steps of 100
        }
    }
}

TEST(Pipeline, ColourAndBlankingRules) {
    struct Case {
        const char* name;
        float x;
        uint8_t r, g, b, intensity, status;
        bool showBlanking, mapIntensity, analog;
        uint8_t outI, outR;
        uint16_t outX;
    };
    // A point clipped at 5000 lands at 4095 and is blanked. When blanking lines are shown, a
    // clipped point is drawn at full intensity and full red instead, and -20 lands at 0.
    const Case cases[] = {
        {"visible", 1000, 200, 0, 0, 255, 1, false, false, false, 255, 200, 1000},
        {"clipped is blanked", 5000, 200, 9, 9, 255, 1, false, false, false, 0, 0, 4095},
        {"clipped with blanking lines", -20, 200, 9, 9, 255, 1, true, false, false, 255, 255, 0},
        {"status 0 is blanked", 1000, 200, 9, 9, 255, 0, false, false, false, 0, 0, 1000},
        {"mapintensity of pure red", 1000, 200, 0, 0, 255, 1, false, true, false, 60, 200, 1000},
        {"analog blanking uses the point's intensity", 1000, 200, 0, 0, 77, 1, false, false, true, 77, 200,
         1000},
    };
    for (const Case& c : cases) {
        auto p = BufferPipeline();
        p->ShowBlankingLines = c.showBlanking;
        p->Config.MapIntensity = c.mapIntensity;
        p->Config.AnalogBlanking = c.analog;
        TFrameObj f;
        f.AddPoint(c.status, 0, c.x, 2000, 2048, c.r, c.g, c.b, c.intensity);
        p->WalkFrame(nullptr, &f, nullptr, 0, 0);
        ASSERT_EQ(p->Count, 2) << c.name;
        const TDriverPoint& d = p->Buffer[1];
        EXPECT_EQ(d.Intensity, c.outI) << c.name;
        EXPECT_EQ(d.R, c.outR) << c.name;
        EXPECT_EQ(d.X, c.outX) << c.name;
        // A blanked record also clears the point's green and blue of 9.
        if (c.outI == 0) {
            EXPECT_EQ(d.G + d.B, 0) << c.name;
        }
    }
}

// What the play cycle writes into the driver records is limited to their fields, whatever the
// frame and the settings ask for.
TEST(Pipeline, DriverRecordsHoldOnlyValuesTheirFieldsTake) {
    auto p = BufferPipeline();
    p->DeviceRepeats = true;
    TFrameObj f;
    // X -5, Y 5000 and Z 70000 lie outside 0..4095. The repeat of 255 is kept because the device
    // does the repeating.
    f.AddPoint(1, 255, -5, 5000, 70000, 255, 255, 7, 255);
    p->WalkFrame(nullptr, &f, nullptr, 0, 0);
    p->WriteBlankPoint(nullptr, 9000, -9000, true, 1000);
    p->WriteLevelPoint(nullptr, 100, 100, 300, -4);
    // The records are the blank jump, the point, the blank point and the level point.
    ASSERT_EQ(p->Count, 4);
    const TDriverPoint& d = p->Buffer[1];
    EXPECT_EQ(d.X, 0);
    EXPECT_EQ(d.Y, 4095);
    EXPECT_EQ(d.Z, 4095);
    EXPECT_EQ(d.Repeat, 255);
    EXPECT_EQ(d.Reserved1[0] | d.Reserved1[1] | d.Reserved1[2] | d.Reserved2, 0);
    const TDriverPoint& blank = p->Buffer[2];
    EXPECT_EQ(blank.X, 4095);
    EXPECT_EQ(blank.Y, 0);
    EXPECT_EQ(blank.Repeat, 255);
    const TDriverPoint& level = p->Buffer[3];
    EXPECT_EQ(level.Intensity, 255);
    // The level point's out-of-range intensity and repeat arguments come out as 255 and 0.
    EXPECT_EQ(level.Repeat, 0);
}

TEST(Pipeline, EffectsTransformWithoutTouchingTheFramelist) {
    auto p = BufferPipeline();
    test::TFakeSource source(1);
    TTimeline timeline;
    TScene* scene = timeline.Tracks.front()->AddScene(&source, 0, 0);
    scene->SetLength(100);
    TEffect& effect = *scene->Effect;
    // The move is 500 at both ends, so it is 500 at any time within the scene, including time 50.
    effect.MoveXStart = effect.MoveXEnd = 500;
    TEffectList list;
    list.Items.push_back(&effect);
    TFrameObj f;
    f.AddPoint(1, 0, 1000, 2000, 2048, 255, 255, 255, 42);
    p->WalkFrame(nullptr, &f, &list, 0, 50);
    ASSERT_EQ(p->Count, 2);
    EXPECT_EQ(p->Buffer[1].X, 1500) << "the scene effect moved the point";
    // The point in the frame still has its own values after the walk, so the effect was applied to
    // what was emitted, not to the stored point.
    EXPECT_EQ(f.Data()[0].Intensity, 42) << "the framelist's point keeps its own intensity";
    EXPECT_EQ(f.Data()[0].X, 1000);
}

TEST(Pipeline, FullBufferDropsFurtherPoints) {
    auto p = BufferPipeline();
    TFrameObj f;
    // 16000 points are more than MaxRecords can hold. Count stops at the cap, and the remaining
    // points are dropped.
    for (int i = 0; i < 16000; ++i)
        f.AddColorPoint(1, 0, 100, 100, 2048, 255, 0, 0);
    p->WalkFrame(nullptr, &f, nullptr, 0, 0);
    EXPECT_EQ(p->Count, TPipeline::MaxRecords);
}

TEST(Pipeline, BrokenSettingsAreLimited) {
    TPipelineSettings s;
    s.ScanSpeed = 0;
    s.MaxDist = 0;
    s.Shift = 1000;
    // ScanSpeed 0 becomes 1000, MaxDist 0 becomes 1, and Shift 1000 becomes 25.
    s.Limit();
    EXPECT_EQ(s.ScanSpeed, 1000);
    EXPECT_EQ(s.MaxDist, 1);
    EXPECT_EQ(s.Shift, 25);
    auto p = BufferPipeline();
    p->Config.MaxDist = 0; // a jump must not divide by zero
    p->BlankJump(nullptr, 0, 0, 3, 0, false);
    // A jump of 3 is split as if MaxDist were 1: three steps plus the destination.
    EXPECT_EQ(p->Count, 3 + 1);
}

// Real time: the deadline of each emission counts from its own start, so a late point is not made
// up by sending the following ones early.
TEST(Pipeline, LatePointsAreNotMadeUp) {
    // Returns the number of clock readings. With a step of 1, this stands for the ticks spent
    // pacing the frame.
    auto run = [](int64_t jumpAt) {
        TFakeClock clock;
        clock.JumpAt = jumpAt;
        clock.Jump = 100000; // one emission far beyond its period
        auto p = std::make_unique<TPipeline>();
        p->Clock = &clock;
        p->Config = TPipelineSettings{};
        p->Config.Shift = 0;
        p->Config.MaxDist = 100000;
        // At 1,000,000 ticks per second, 10000 points per second gives 100 ticks per point.
        p->Config.ScanSpeed = 10000; // 100 ticks per point
        TFrameObj f;
        for (int i = 0; i < 20; ++i)
            f.AddColorPoint(1, 0, 100, 100, 2048, 255, 0, 0);
        p->WalkFrame(nullptr, &f, nullptr, 0, 0);
        return clock.Reads;
    };
    const int64_t steady = run(-1);
    const int64_t late = run(300);
    // Without the jump every emission waits its period. With it only the late emission skips its
    // wait; the others still wait a full period each.
    EXPECT_GT(steady, 20 * 100);
    // The 100000-tick stall uses up at most about two periods of waiting. If the pipeline made up
    // the lost time, it would skip the waits of many later points, and the reading count would
    // drop far below this bound.
    EXPECT_GT(late, steady - 2 * 100);
    EXPECT_LT(late, steady + 10);
}

TEST(Pipeline, RealTimeEndBlanksDwellTwoPeriods) {
    TFakeClock clock;
    auto p = std::make_unique<TPipeline>();
    p->Clock = &clock;
    p->Config = TPipelineSettings{};
    p->Config.ScanSpeed = 10000; // 100 ticks
    p->Config.EndBlank = 1;
    TFrameObj f;
    // The point sits at the current beam position, so the jump adds no interpolation.
    f.AddColorPoint(1, 0, p->LastX, p->LastY, 2048, 255, 0, 0); // no interpolation
    const int64_t before = clock.T;
    p->WalkFrame(nullptr, &f, nullptr, 0, 0);
    // end blank ~2 periods, start blank ~2, the point ~1.
    EXPECT_GE(clock.T - before, 5 * 100);
    EXPECT_LT(clock.T - before, 6 * 100);
    EXPECT_EQ(p->RealTime.X, p->LastX);
}

TEST(Pipeline, ParkAndBeamSwitch) {
    auto p = std::make_unique<TPipeline>();
    // With no buffer, the point goes straight into the RealTime record.
    p->SendMonoPoint(100, 200, true, 255, 128, 0);
    EXPECT_EQ(p->RealTime.Intensity, 255);
    EXPECT_EQ(p->RealTime.G, 128);
    p->SetBeam(false);
    // Turning the beam off darkens the record but leaves its position.
    EXPECT_EQ(p->RealTime.Intensity, 0);
    EXPECT_EQ(p->RealTime.X, 100);
    p->ParkBeam();
    EXPECT_EQ(p->RealTime.X, 2047);
    EXPECT_EQ(p->RealTime.Y, 2047);
    EXPECT_EQ(p->RealTime.Z, 0) << "the real-time record's Z is never written";
    p->Config.MapIntensity = true;
    p->SendColorPoint(0, 0, 10, 100, 0, 0);
    // With MapIntensity, the colour 10/100/0 gives intensity 30.
    EXPECT_EQ(p->RealTime.Intensity, 30);
}

} // namespace
} // namespace corva
