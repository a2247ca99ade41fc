#include "music/CurveSampler.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace corva {
namespace {

// A curve of the given samples, one per tick (8-bit PCM at 100 Hz is unsigned around 128).
std::unique_ptr<TWaveform> Curve(const std::vector<int>& samples) {
    auto w = std::make_unique<TWaveform>();
    EXPECT_TRUE(w->Open(100, 1, 8));
    std::vector<uint8_t> bytes;
    for (int s : samples)
        bytes.push_back(uint8_t(s + 128));
    w->Write(bytes.data(), bytes.size());
    return w;
}

TEST(CurveSampler, MinimumAndMaximumUnderEachColumn) {
    const auto w = Curve({0, 10, -20, 5, 7, -3, 1, 2, 40, -40});
    // Zoom factor 16: four ticks a pixel; the last column holds what is filled so far.
    const std::vector<TCurveColumn> want{{0, -20, 10}, {1, -3, 7}, {2, -40, 40}};
    EXPECT_EQ(SampleCurve(*w, 16, 0, 10), want);
    EXPECT_EQ(SampleCurve(*w, 16, 1, 2), (std::vector<TCurveColumn>{{1, -3, 7}}));
}

TEST(CurveSampler, ColumnsNarrowerThanATickRepeatIt) {
    const auto w = Curve({3, -4});
    // Zoom factor 1: four pixels a tick.
    const auto cols = SampleCurve(*w, 1, 2, 6);
    ASSERT_EQ(cols.size(), 4u);
    EXPECT_EQ(cols[1], (TCurveColumn{3, 3, 3}));
    EXPECT_EQ(cols[2], (TCurveColumn{4, -4, -4}));
    EXPECT_TRUE(SampleCurve(*w, 1, 8, 20).empty());
}

TEST(CurveSampler, OffsetScalesToTheLargestAmplitude) {
    EXPECT_EQ(CurveOffset(40, 40, 15), -15);
    EXPECT_EQ(CurveOffset(-20, 40, 15), 7);
    EXPECT_EQ(CurveOffset(5, 0, 15), 0);
}

} // namespace
} // namespace corva
