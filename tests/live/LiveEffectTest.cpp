#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "live/LiveEffect.h"

namespace corva {
namespace {

constexpr double Deg = std::numbers::pi / 180;

TVector Through(TLiveEffect& e, float x, float y) {
    TVector v(x, y, 2048, 1);
    e.TransformVector(v, v);
    return v;
}

TEST(LiveEffect, MoveAndSizeBeforeAndAfterTheWave) {
    TLiveEffect e;
    e.PostSizeX = 50;
    e.PostPosY = 20; // 20 % of 4095 = 819
    e.Prepare(1, 0);
    TVector v = Through(e, 3048, 2048);
    EXPECT_EQ(v.X, 2548);
    EXPECT_EQ(v.Y, 2048 + 819);

    // The wave bends y by the x distance from the middle; before the pre move it would see x 2048.
    TLiveEffect w;
    w.PrePosX = 10;
    w.SineAmplitude = 100;
    w.Prepare(1, 0);
    v = Through(w, 2048, 2048);
    const double x = 2458; // 2048 + 409.5, to the even neighbour
    EXPECT_EQ(v.X, float(x));
    EXPECT_EQ(v.Y, float(std::nearbyint(2048 + std::sin((x - 2048) * 40 / 4096) * 100)));
}

TEST(LiveEffect, ThresholdSnapsTheRotation) {
    // With threshx 9 (steps of 90 degrees) every angle shows as 0, 90, 180 or 270 degrees.
    std::vector<TVector> allowed;
    for (int q = 0; q < 4; ++q) {
        TLiveEffect ref;
        ref.AngleX = q * 90 * Deg;
        ref.Prepare(1, 0);
        allowed.push_back(Through(ref, 2048, 1048));
    }
    ASSERT_NE(allowed[0].Y, allowed[1].Y);
    for (int a = 0; a < 360; a += 7) {
        TLiveEffect e;
        e.StepsX = 9;
        e.AngleX = a * Deg;
        e.Prepare(1, 0);
        const TVector v = Through(e, 2048, 1048);
        const TVector& want = allowed[size_t(a / 90)];
        EXPECT_TRUE(v.X == want.X && v.Y == want.Y && v.Z == want.Z) << a << " degrees";
    }
}

TEST(LiveEffect, AnglesAdvanceByPlayClockTime) {
    TLiveClock clock;
    clock.RangeBegin = 0, clock.RangeEnd = 400;
    TLiveEffect e(&clock);
    e.SpeedZ = 0.01;
    e.Prepare(1, 100); // the first update only starts the clock
    EXPECT_DOUBLE_EQ(e.AngleZ, 0);
    e.Prepare(1, 150);
    EXPECT_NEAR(e.AngleZ, 0.5, 1e-12);
    // Two cycles within one tick add nothing (not a whole play range).
    e.Prepare(1, 150);
    EXPECT_NEAR(e.AngleZ, 0.5, 1e-12);
    // The play loop wrapped from 390 to 10: 20 ticks.
    e.Prepare(1, 390);
    e.Prepare(1, 10);
    EXPECT_NEAR(e.AngleZ, 0.5 + 2.4 + 0.2, 1e-9);
    // Paused: no update at all.
    clock.Paused = true;
    e.Prepare(1, 200);
    EXPECT_NEAR(e.AngleZ, 3.1, 1e-9);
    // A slot picked again continues from where it stood.
    clock.Paused = false;
    e.RestartClock();
    e.Prepare(1, 300);
    EXPECT_NEAR(e.AngleZ, 3.1, 1e-9);
}

TEST(LiveEffect, SineAmplitudeSwingsWithinItsLimits) {
    TLiveEffect e;
    e.SineSpeed = 0.5;
    e.Prepare(1, 0);
    e.Prepare(1, 1000); // a long step would carry it to 25000
    EXPECT_DOUBLE_EQ(e.SineAmplitude, 200);
    e.Prepare(1, 1001);
    EXPECT_DOUBLE_EQ(e.SineAmplitude, 175); // on its way back
    e.Prepare(1, 1100);
    EXPECT_DOUBLE_EQ(e.SineAmplitude, -200);
    e.Prepare(1, 1101);
    EXPECT_DOUBLE_EQ(e.SineAmplitude, -175);
}

TEST(LiveEffect, FlashShowsTheSecondHalfOfEachPeriod) {
    // Flash 2 over a play range of 4 seconds: periods of 2 seconds, lit in their second half.
    TLiveClock clock;
    clock.RangeBegin = 100, clock.RangeEnd = 500;
    TLiveEffect e(&clock);
    e.Flash = 2;
    const struct {
        double t;
        bool lit;
    } cases[] = {{50, false}, {150, true}, {199, true}, {250, false}, {350, true}};
    for (const auto& c : cases) {
        e.Prepare(1, c.t);
        bool blank = false;
        const uint32_t colour = e.Colour(nullptr, 255, 0, 0, blank, 1);
        EXPECT_EQ(!blank, c.lit) << c.t;
        EXPECT_EQ(colour, c.lit ? 0xFFu : 0u) << c.t;
    }
    // An empty play range does not flash.
    clock.RangeEnd = 100;
    e.Prepare(1, 50);
    bool blank = true;
    e.Colour(nullptr, 255, 0, 0, blank, 1);
    EXPECT_FALSE(blank);
}

TEST(LiveEffect, Recolouring) {
    TLiveClock clock;
    TLiveEffect e(&clock);
    e.Prepare(3, 0);
    auto colour = [&](int index, int count, uint8_t r, uint8_t g, uint8_t b, double master = 1) {
        PointContext().PointIndex = index;
        PointContext().PointCount = count;
        bool blank = false;
        const uint32_t c = e.Colour(nullptr, r, g, b, blank, master);
        return blank ? 0xFFFFFFFFu : c;
    };
    EXPECT_EQ(colour(0, 3, 10, 20, 30), PackRgb(10, 20, 30));
    EXPECT_EQ(colour(0, 3, 0, 0, 0), 0xFFFFFFFFu); // black is blanked
    EXPECT_EQ(colour(0, 3, 255, 255, 255, 0.5), PackRgb(128, 128, 128));
    // The intensity a MIDI controller sets dims every live point as well.
    clock.Intensity = 0.5;
    EXPECT_EQ(colour(0, 3, 255, 255, 255), PackRgb(128, 128, 128));
    clock.Intensity = 1;

    e.ChangeColor = LiveColourSingle;
    e.Color = PackRgb(0, 255, 0);
    EXPECT_EQ(colour(1, 3, 255, 0, 0), PackRgb(0, 255, 0));

    e.ChangeColor = LiveColourRainbow;
    EXPECT_EQ(colour(0, 3, 0, 0, 255), PackRgb(255, 0, 0)); // hue 0
    EXPECT_EQ(colour(0, 1, 0, 0, 255), PackRgb(255, 0, 0)); // one point: the start
    EXPECT_EQ(colour(2, 3, 0, 0, 255), PackRgb(255, 0, 4)); // hue 359 at the last point
    e.RainbowRepeat = 2;
    EXPECT_EQ(colour(1, 3, 0, 0, 255), PackRgb(255, 0, 0)); // halfway: a new round begins
}

} // namespace
} // namespace corva
