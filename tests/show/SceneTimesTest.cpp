/*
 * Exercises the conversion between ticks and minute, second and frame fields. TicksOf({2, 3, 4}) =
 * 2 x 6000 + 3 x 100 + 4 x 4 = 12316, so a second is 100 ticks and a frame 4. Negative ticks give
 * all-zero fields.
 */
#include "show/SceneTimes.h"

#include <gtest/gtest.h>

namespace corva {
namespace {

TEST(SceneTimes, TicksAndFields) {
    EXPECT_EQ(TicksOf({2, 3, 4}), 12316);
    EXPECT_EQ(MsfOf(12316), (TMsf{2, 3, 4}));
    EXPECT_EQ(MsfOf(-7), (TMsf{}));
}

// Frames borrow from and carry into seconds, and seconds into minutes. A step that would leave
// 0:00:00 .. 59:59:24 leaves the time as it was; 59:59:10 plus a second stays 59:59:10.
TEST(SceneTimes, StepsBorrowAndCarry) {
    using F = TMsfField;
    struct Case {
        TMsf from;
        F field;
        int delta;
        TMsf to;
    } cases[] = {
        {{1, 0, 0}, F::Frames, -1, {0, 59, 24}},     {{0, 5, 0}, F::Frames, -1, {0, 4, 24}},
        {{0, 0, 0}, F::Frames, -1, {0, 0, 0}},       {{0, 0, 0}, F::Seconds, -1, {0, 0, 0}},
        {{0, 4, 24}, F::Frames, 1, {0, 5, 0}},       {{3, 59, 10}, F::Seconds, 1, {4, 0, 10}},
        {{59, 59, 10}, F::Seconds, 1, {59, 59, 10}}, {{59, 59, 24}, F::Frames, 1, {59, 59, 24}},
        {{59, 0, 0}, F::Minutes, 1, {59, 0, 0}},
    };
    for (auto c : cases)
        EXPECT_EQ(StepField(c.from, c.field, c.delta), c.to)
            << c.from.Minutes << ":" << c.from.Seconds << ":" << c.from.Frames;
}

// An end before the start gives 4 ticks, the shortest scene length, rather than a negative length.
TEST(SceneTimes, EndBeforeStartKeepsTheShortestScene) {
    EXPECT_EQ(LengthForEnd(1000, 1500), 500);
    EXPECT_EQ(LengthForEnd(1000, 900), 4);
}

} // namespace
} // namespace corva
