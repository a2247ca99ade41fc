// Point fitting and the frame mailbox shared by the DAC plug-ins.
#include <gtest/gtest.h>

#include <vector>

#include "plugins/common/DacDriver.h"
#include "plugins/common/DacPoints.h"

namespace corva::dacs {
namespace {

TDriverPoint P(uint16_t x, uint16_t y, uint8_t r, uint8_t i, uint8_t repeat = 0) {
    TDriverPoint p{};
    p.X = x;
    p.Y = y;
    p.R = r;
    p.G = r;
    p.B = r;
    p.Intensity = i;
    p.Repeat = repeat;
    return p;
}

TEST(DacPoints, ConversionClampsAndKeepsBlankedPointsDark) {
    struct Case {
        TDriverPoint In;
        bool Invert;
        TDacPoint Want;
    } cases[] = {
        {P(100, 200, 50, 255), false, {100, 200, 50, 50, 50, 255}},
        {P(5000, 65535, 50, 255), false, {4095, 4095, 50, 50, 50, 255}}, // outside 0..4095
        {P(100, 200, 50, 0), false, {100, 200, 0, 0, 0, 0}},             // coloured but blanked
        {P(100, 200, 50, 0), true, {100, 200, 0, 0, 0, 255}},            // inverted blanking line
        {P(100, 200, 50, 200), true, {100, 200, 50, 50, 50, 55}},
    };
    for (const auto& c : cases) {
        const TDacPoint d = ToDacPoint(c.In, c.Invert);
        EXPECT_EQ(d.X, c.Want.X);
        EXPECT_EQ(d.Y, c.Want.Y);
        EXPECT_EQ(d.R, c.Want.R);
        EXPECT_EQ(d.B, c.Want.B);
        EXPECT_EQ(d.I, c.Want.I);
    }
    EXPECT_EQ(SignedX(0), -32768);
    EXPECT_EQ(SignedX(4095), 32752);
    EXPECT_EQ(SignedY(0), 32767); // y up: the top edge, limited to the 16-bit range
    EXPECT_EQ(SignedY(4095), -32752);
}

TEST(DacPoints, RepeatsAreWrittenOutAndLargeFramesResampledNotCut) {
    std::vector<TDriverPoint> f = {P(0, 0, 9, 255, 2), P(10, 0, 9, 255), P(20, 0, 9, 255, 1)};
    std::vector<TDacPoint> out(10);
    ASSERT_EQ(FitFrame(f.data(), f.size(), out.data(), out.size(), false), 6u);
    const uint16_t xs[] = {0, 0, 0, 10, 20, 20};
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(out[i].X, xs[i]) << i;

    // 1000 points into 100: the whole line is kept, first and last included, evenly spread.
    std::vector<TDriverPoint> line;
    for (uint16_t i = 0; i < 1000; ++i)
        line.push_back(P(i * 4, 0, 9, 255));
    out.assign(100, {});
    ASSERT_EQ(FitFrame(line.data(), line.size(), out.data(), 100, false), 100u);
    EXPECT_EQ(out.front().X, 0);
    EXPECT_EQ(out.back().X, 3996);
    for (size_t i = 1; i < 100; ++i)
        EXPECT_NEAR(out[i].X - out[i - 1].X, 40, 4) << i;
}

TEST(DacPoints, ResamplingNeverDrawsAcrossABlankedJump) {
    // Lit at the left, a blanked jump of two points, lit at the right; 22 points into 4 take
    // points 0, 7, 14 and 21, skipping the blanked ones, so point 14 must come out dark.
    std::vector<TDriverPoint> f;
    for (int i = 0; i < 10; ++i)
        f.push_back(P(uint16_t(100 + i), 0, 9, 255));
    f.push_back(P(110, 0, 9, 0));
    f.push_back(P(3000, 0, 9, 0));
    for (int i = 0; i < 10; ++i)
        f.push_back(P(uint16_t(3000 + i), 0, 9, 255));
    std::vector<TDacPoint> out(4);
    ASSERT_EQ(FitFrame(f.data(), f.size(), out.data(), out.size(), false), 4u);
    EXPECT_EQ(out[1].X, 107);
    EXPECT_EQ(out[2].X, 3002);
    EXPECT_FALSE(out[2].Lit());
    EXPECT_TRUE(out[3].Lit());
}

TEST(DacMailbox, NewestFrameWinsAndNothingIsTakenTwice) {
    TFrameMailbox box;
    std::vector<TDriverPoint> a(3, P(1, 1, 1, 1)), b(5, P(2, 2, 2, 2));
    EXPECT_FALSE(box.Publish()); // nothing drawn yet
    box.Draw(a.data(), 3);
    EXPECT_TRUE(box.Publish());
    box.Draw(b.data(), 5);
    EXPECT_TRUE(box.Publish());
    ASSERT_TRUE(box.Take());
    EXPECT_EQ(box.Count(), 5u);
    EXPECT_EQ(box.Points()[0].X, 2);
    EXPECT_FALSE(box.Take());
    box.Draw(nullptr, 100000); // no points: an empty frame, never a read through null
    box.Publish();
    ASSERT_TRUE(box.Take());
    EXPECT_EQ(box.Count(), 0u);
    std::vector<TDriverPoint> big(KV_BUFFER_POINTS + 10, P(3, 3, 3, 3));
    box.Draw(big.data(), int32_t(KV_BUFFER_POINTS)); // the largest count the host passes
    box.Publish();
    ASSERT_TRUE(box.Take());
    EXPECT_EQ(box.Count(), size_t(KV_BUFFER_POINTS));
}

} // namespace
} // namespace corva::dacs
