#include "show/TeachInRecorder.h"

#include <gtest/gtest.h>

#include "show/Effect.h"

namespace corva {
namespace {

struct RecordingTarget : ITeachInTarget {
    int movedX = 0, movedY = 0, clears = 0;
    void SetTeachInOffset(int32_t, int32_t) override {}
    void ClearTeachInOffset() override { ++clears; }
    void MoveBy(int32_t x, int32_t y) override { movedX += x, movedY += y; }
};

struct TeachInRecorderFixture : ::testing::Test {
    std::chrono::steady_clock::time_point now{};
    TTeachInRecorder recorder{[this] { return now; }};
    TEffect effect;
    RecordingTarget target;
    void Step(int ms) { now += std::chrono::milliseconds(ms); }
};

TEST_F(TeachInRecorderFixture, SamplesOnTheClockFromTheShowTime) {
    EXPECT_FALSE(recorder.Begin(nullptr, &target, 0));
    EXPECT_FALSE(recorder.Begin(&effect, nullptr, 0));
    ASSERT_TRUE(recorder.Begin(&effect, &target, 1000.4));
    EXPECT_FALSE(recorder.Begin(&effect, &target, 0)); // one recording at a time
    Step(500); // the clock starts with the first sample, not with the press
    recorder.Sample(10, 10);
    Step(105);
    recorder.Sample(15, 12);
    Step(125);
    recorder.Sample(30, 20);
    // A path being recorded does not play yet: it would move the dragged object twice.
    EXPECT_TRUE(effect.TeachIns.empty());

    const auto path = recorder.End();
    ASSERT_TRUE(path);
    EXPECT_FALSE(recorder.Recording());
    ASSERT_EQ(path->Samples.size(), 3u);
    EXPECT_EQ(path->Samples[1].Time, 1010);
    EXPECT_EQ(path->FirstTime, 1000);
    EXPECT_EQ(path->LastTime, 1023);
    EXPECT_EQ(path->TimeOffset, 1000);
    EXPECT_EQ(path->Owner, &effect);
    EXPECT_EQ(effect.TeachIns, std::vector<TTeachIn*>{path.get()});
    // The object goes back to where the drag began.
    EXPECT_EQ(target.clears, 1);
    EXPECT_EQ(target.movedX, -20);
    EXPECT_EQ(target.movedY, -10);
}

TEST_F(TeachInRecorderFixture, AClickWithoutAMoveRecordsNothing) {
    ASSERT_TRUE(recorder.Begin(&effect, &target, 0));
    EXPECT_EQ(recorder.End(), nullptr);
    EXPECT_EQ(target.clears, 0);
    EXPECT_TRUE(effect.TeachIns.empty());
    ASSERT_TRUE(recorder.Begin(&effect, &target, 0));
    recorder.Sample(1, 1);
    recorder.Cancel();
    EXPECT_FALSE(recorder.Recording());
    EXPECT_TRUE(effect.TeachIns.empty());
}

} // namespace
} // namespace corva
