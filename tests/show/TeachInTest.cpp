/*
 * Covers the teach-in path: picking an offset by time, moving a target through an effect's Prepare
 * and putting it back with Restore, unlinking a path from its owning effect from either side, and
 * writing and reading its payload. FakeTarget stores the offset it was last given and adds up
 * every MoveBy, so a test can check the live offset and the net move separately.
 */
#include "show/TeachIn.h"

#include <gtest/gtest.h>

#include "show/Effect.h"
#include "show/Scene.h"

namespace corva {
namespace {

// Keeps only the latest offset but adds up every move, so Restore's one correcting move shows up
// as a total.
struct FakeTarget : ITeachInTarget {
    int dx = 0, dy = 0, movedX = 0, movedY = 0;
    bool hasOffset = false;
    void SetTeachInOffset(int32_t x, int32_t y) override { dx = x, dy = y, hasOffset = true; }
    void ClearTeachInOffset() override { dx = dy = 0, hasOffset = false; }
    void MoveBy(int32_t x, int32_t y) override { movedX += x, movedY += y; }
};

// Five samples from 100 to 500 ticks, moving 10 to the right per sample.
TTeachIn& Path(TTeachIn& t) {
    // Sample k sits at X 1000+10k, Y 500-k and time 100+100k, so its offset from the first sample
    // is dx 10k, dy -k.
    for (int k = 0; k < 5; ++k)
        t.AddSample(1000 + 10 * k, 500 - k, 100 + 100 * k);
    return t;
}

TEST(TeachIn, OffsetAtPicksTheSampleByTime) {
    TTeachIn t(nullptr, nullptr);
    // A path without samples gives a zero offset.
    EXPECT_EQ(t.OffsetAt(50).Dx, 0);
    Path(t);
    struct Case {
        int64_t time;
        int dx, dy;
    } cases[] = {{0, 0, 0}, {100, 0, 0}, {300, 20, -2}, {499, 30, -3}, {500, 40, -4}, {600, 40, -4}};
    // Each offset comes from the last sample at or before the time: 499 still gives sample 3 (30,
    // -3), and times before 100 or after 500 stay on the first or last sample.
    for (auto c : cases) {
        EXPECT_EQ(t.OffsetAt(c.time).Dx, c.dx) << c.time;
        EXPECT_EQ(t.OffsetAt(c.time).Dy, c.dy) << c.time;
    }
    // A path of one moment uses its first or last sample only.
    TTeachIn still(nullptr, nullptr);
    still.AddSample(5, 5, 200);
    still.AddSample(9, 9, 200);
    // Both samples are at 200: at 200 the first one wins (dx 0), and any later time takes the last
    // (9 - 5 = 4).
    EXPECT_EQ(still.OffsetAt(200).Dx, 0);
    EXPECT_EQ(still.OffsetAt(201).Dx, 4);
}

TEST(TeachIn, PreparedEffectMovesTheTargetAndRestorePutsItBack) {
    TScene scene{static_cast<class TTimeline*>(nullptr)};
    scene.Start = 0, scene.Length = 1000;
    FakeTarget target;
    TTeachIn t(scene.Effect.get(), &target);
    Path(t);
    scene.Effect->Prepare(1, 299.6); // applied at Nearest(t) = 300
    EXPECT_TRUE(scene.Effect->HasTeachIns);
    EXPECT_EQ(target.dx, 20);
    // Restore clears the offset and moves the target by minus the last sample's offset (40, -4),
    // giving -40 and +4.
    t.Restore();
    EXPECT_FALSE(target.hasOffset);
    EXPECT_EQ(target.movedX, -40);
    EXPECT_EQ(target.movedY, 4);
    // A path with neither owner nor target only has to run through Apply and Restore.
    TTeachIn none(nullptr, nullptr);
    Path(none);
    none.Apply(300); // without a target: nothing
    none.Restore();
}

// A path adds itself to its owner's TeachIns when built and leaves that list when destroyed; if
// the scene and its effect go first, the path's Owner becomes null.
TEST(TeachIn, EitherSideMayGoFirst) {
    FakeTarget target;
    auto scene = std::make_unique<TScene>(static_cast<class TTimeline*>(nullptr));
    {
        TTeachIn t(scene->Effect.get(), &target);
        EXPECT_EQ(scene->Effect->TeachIns.size(), 1u);
    }
    EXPECT_TRUE(scene->Effect->TeachIns.empty());
    TTeachIn t(scene->Effect.get(), &target);
    scene.reset();
    EXPECT_EQ(t.Owner, nullptr);
}

TEST(TeachIn, ChunkRoundTripAndBadCounts) {
    TTeachIn t(nullptr, nullptr);
    Path(t);
    const auto bytes = t.WritePayload();
    // 20 header bytes plus 16 bytes per sample: 20 + 5 * 16 = 100.
    ASSERT_EQ(bytes.size(), 16u * 5 + 20);
    TTeachIn back(nullptr, nullptr);
    ASSERT_TRUE(back.ReadPayload(bytes.data(), bytes.size()));
    ASSERT_EQ(back.Samples.size(), 5u);
    EXPECT_EQ(back.Samples[3].Time, 400);
    EXPECT_EQ(back.Samples[3].X, 1030);
    EXPECT_EQ(back.FirstTime, 100);
    EXPECT_EQ(back.LastTime, 500);
    EXPECT_EQ(back.OriginX, 1000);
    EXPECT_EQ(back.OffsetAt(300).Dx, 20);

    auto bad = bytes;
    // The first four bytes hold the sample count, low byte first; a count of 6 (more than the
    // bytes hold), a negative count or a huge count is refused.
    for (int32_t n : {6, -1, 0x7FFFFFFF}) {
        for (int i = 0; i < 4; ++i)
            bad[size_t(i)] = uint8_t(uint32_t(n) >> (8 * i));
        EXPECT_FALSE(back.ReadPayload(bad.data(), bad.size())) << n;
        EXPECT_EQ(back.Samples.size(), 5u); // unchanged
    }
    // Fewer bytes than the 20-byte header are refused.
    EXPECT_FALSE(back.ReadPayload(bytes.data(), 19));
    const uint8_t empty[20] = {};
    // A zeroed header reads as an empty path with origin 0.
    ASSERT_TRUE(back.ReadPayload(empty, sizeof empty));
    EXPECT_TRUE(back.Samples.empty());
    EXPECT_EQ(back.OriginX, 0);
}

} // namespace
} // namespace corva
