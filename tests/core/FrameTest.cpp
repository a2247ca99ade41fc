/*
 * Exercises TFrameObj, a growable array of TFramePoint records, through its add, insert, delete,
 * clone, append, blank-move, eased-move and draw operations. Each test builds a fresh frame, fills
 * it through the add methods, then checks counts, Capacity, point fields or, for Draw, the call
 * sequence a TRecordingCanvas records. Capacity is shown to move in steps of 250 and to stay above
 * Count, and records past Count to stay zero, so several checks read Points directly beyond
 * GetCount. Expected numbers follow Nearest's half-to-even rounding and the 0..4095 coordinate
 * range.
 */
#include <gtest/gtest.h>

#include "core/Canvas.h"
#include "core/Error.h"
#include "core/Frame.h"

using namespace corva;

namespace {

// x coordinates of the frame's points, for order checks.
std::vector<float> Xs(TFrameObj& f) {
    std::vector<float> xs;
    // Reads through GetPoint up to GetCount so only live points are collected, never the zeroed
    // spare records.
    for (int32_t i = 0; i < f.GetCount(); ++i)
        xs.push_back(f.GetPoint(i)->X);
    return xs;
}

} // namespace

TEST(FramePoint, AddOperationsSetIntensityAndColourByStatus) {
    TFrameObj f;
    // The arguments run status, repeat, X, Y, Z; with status 0 the point stays dark, with colour
    // and intensity 0.
    TFramePoint* mono0 = f.AddMonoPoint(0, 1, 10, 20, 30);
    EXPECT_EQ(mono0->R, 0);
    EXPECT_EQ(mono0->G, 0);
    EXPECT_EQ(mono0->B, 0);
    EXPECT_EQ(mono0->Intensity, 0);
    EXPECT_EQ(mono0->Repeat, 1);
    // Status 1 lights a mono point, setting R and intensity to 255.
    TFramePoint* mono1 = f.AddMonoPoint(1, 0, 10, 20, 30);
    EXPECT_EQ(mono1->R, 255);
    EXPECT_EQ(mono1->Intensity, 255);
    // A colour point takes status, repeat, X, Y, Z, R, G, B, and any nonzero status, 2 here, gives
    // intensity 255.
    TFramePoint* c = f.AddColorPoint(2, 3, 1, 2, 3, 10, 20, 30);
    EXPECT_EQ(c->Intensity, 255);
    EXPECT_EQ(c->Status, 2);
    EXPECT_EQ(c->B, 30);
    // AddPoint takes the intensity as its last argument, and Reserved is left zero.
    TFramePoint* full = f.AddPoint(1, 0, 5, 6, 7, 1, 2, 3, 77);
    EXPECT_EQ(full->Intensity, 77);
    EXPECT_EQ(full->Reserved, 0);

    // A copy of a point of the same frame survives the array moving while it is added.
    for (int i = 0; i < 244; ++i)
        f.AddMonoPoint(1, 0, 0, 0, 0);
    // Four points plus 244 gives 248, so two more adds reach the first capacity step of 250.
    ASSERT_EQ(f.GetCount(), 248);
    TFramePoint* moved = f.AddOffsetPoint(*f.GetPoint(2), 100, 200, -3);
    // The 249th point still fits, because growth comes only when Count would reach Capacity.
    ASSERT_EQ(f.Capacity(), 250);
    moved = f.AddOffsetPoint(*f.GetPoint(2), 100, 200, -3); // this one reallocates
    EXPECT_EQ(f.Capacity(), 500);
    // Point 2 was (1, 2, 3), so offsets 100, 200 and -3 give (101, 202, 0); status, repeat and
    // colour come from it, although its reference pointed into the array that was replaced.
    EXPECT_FLOAT_EQ(moved->X, 101);
    EXPECT_FLOAT_EQ(moved->Y, 202);
    EXPECT_FLOAT_EQ(moved->Z, 0);
    EXPECT_EQ(moved->Status, 2);
    EXPECT_EQ(moved->Repeat, 3);
    EXPECT_EQ(moved->G, 20);
}

TEST(FrameObj, GrowsBy250AndClearReleasesEverything) {
    TFrameObj f;
    EXPECT_EQ(f.Capacity(), 0);
    std::vector<const TFramePoint*> storage;
    // Each add records the array address, to see when storage moved, and checks that Capacity is a
    // multiple of 250 and strictly above Count.
    for (int i = 1; i <= 501; ++i) {
        f.AddMonoPoint(1, 0, float(i), 0, 0);
        storage.push_back(f.Points.data());
        EXPECT_EQ(f.Capacity() % 250, 0);
        EXPECT_GT(f.Capacity(), f.GetCount());
    }
    // Points 1..249 share the first array; the 250th and the 500th add reallocate.
    EXPECT_EQ(storage[0], storage[248]);
    // With 501 points the array grows on the 250th and 500th adds: 250, then 500, then 750.
    EXPECT_EQ(f.Capacity(), 750);
    EXPECT_FLOAT_EQ(f.GetPoint(500)->X, 501);
    // Index 600 lies past Count 501 but inside Capacity 750, which shows the spare records are
    // zeroed.
    EXPECT_EQ(f.Points[600].Status, 0); // spare records are zero

    // Clear drops both the points and the storage, after which GetPoint returns null even for
    // index 0.
    f.Clear();
    EXPECT_EQ(f.GetCount(), 0);
    EXPECT_EQ(f.Capacity(), 0);
    EXPECT_EQ(f.GetPoint(0), nullptr);
}

TEST(FrameObj, InsertAndDeleteKeepOrder) {
    struct Case {
        const char* name;
        std::vector<float> start;
        bool insert;
        int32_t index;
        bool ok;
        std::vector<float> expect;
    };
    // Deleting takes indices 0..Count-1 and inserting 0..Count, where Count appends; any other
    // index reports failure (false or null) and leaves the points as they were.
    const Case cases[] = {
        {"delete first", {1, 2, 3}, false, 0, true, {2, 3}},
        {"delete middle", {1, 2, 3}, false, 1, true, {1, 3}},
        {"delete last", {1, 2, 3}, false, 2, true, {1, 2}},
        {"delete -1", {1, 2, 3}, false, -1, false, {1, 2, 3}},
        {"delete Count", {1, 2, 3}, false, 3, false, {1, 2, 3}},
        {"delete from empty", {}, false, 0, false, {}},
        {"insert at 0", {1, 2, 3}, true, 0, true, {9, 1, 2, 3}},
        {"insert in middle", {1, 2, 3}, true, 2, true, {1, 2, 9, 3}},
        {"insert at Count appends", {1, 2, 3}, true, 3, true, {1, 2, 3, 9}},
        {"insert into empty", {}, true, 0, true, {9}},
        {"insert past Count", {1, 2, 3}, true, 4, false, {1, 2, 3}},
        {"insert at -1", {1, 2, 3}, true, -1, false, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFrameObj f;
        for (float x : c.start)
            f.AddColorPoint(1, 2, x, 0, 0, 1, 1, 1);
        if (c.insert) {
            // InsertPoint takes the index, status, X, Y, Z, R, G, B and no repeat, so the new
            // point has repeat 0, and intensity 0 because its status is 0.
            TFramePoint* p = f.InsertPoint(c.index, 0, 9, 8, 7, 4, 5, 6);
            EXPECT_EQ(p != nullptr, c.ok);
            if (p) {
                // The returned pointer is the record now stored at the requested index.
                EXPECT_EQ(p, f.GetPoint(c.index));
                EXPECT_EQ(p->Repeat, 0);
                EXPECT_EQ(p->Intensity, 0);
                EXPECT_EQ(p->G, 5);
            }
        } else {
            EXPECT_EQ(f.DeletePoint(c.index), c.ok);
        }
        EXPECT_EQ(Xs(f), c.expect);
        // Records past Count stay zero, so a later grow never shows stale points.
        if (f.Capacity() > f.GetCount()) {
            EXPECT_EQ(f.Points[size_t(f.GetCount())].X, 0);
        }
    }

    // An insert that crosses a capacity step moves the tail correctly.
    TFrameObj big;
    for (int i = 0; i < 249; ++i)
        big.AddMonoPoint(1, 0, float(i), 0, 0);
    // 249 points leave Count one below Capacity 250, so inserting at 100 grows the array to 500
    // while points 100..248 shift up one; old X 248 ends at index 249.
    big.InsertPoint(100, 1, -1, 0, 0, 0, 0, 0);
    ASSERT_EQ(big.GetCount(), 250);
    EXPECT_EQ(big.Capacity(), 500);
    EXPECT_FLOAT_EQ(big.GetPoint(99)->X, 99);
    EXPECT_FLOAT_EQ(big.GetPoint(100)->X, -1);
    EXPECT_FLOAT_EQ(big.GetPoint(249)->X, 248);
}

TEST(FrameObj, CloneAndAppendCopyPointsButNotReserved) {
    TFrameObj f;
    // Reserved is set to 99 by hand to show that copies reset it to zero.
    f.AddColorPoint(1, 2, 10, 20, 30, 1, 2, 3)->Reserved = 99;
    f.AddMonoPoint(0, 0, 40, 50, 60);
    f.Dirty = true;
    // The clone is marked loaded and starts not Dirty, although the source is Dirty.
    auto c = f.Clone();
    ASSERT_EQ(c->GetCount(), 2);
    EXPECT_TRUE(c->IsLoaded());
    EXPECT_FALSE(c->Dirty);
    EXPECT_EQ(c->GetPoint(0)->Reserved, 0);
    EXPECT_EQ(c->GetPoint(0)->Repeat, 2);
    c->GetPoint(0)->X = 1000; // a deep copy
    EXPECT_FLOAT_EQ(f.GetPoint(0)->X, 10);

    // Appending a frame to itself copies its points once.
    f.AppendFrame(f, 1, 1, 1);
    ASSERT_EQ(f.GetCount(), 4);
    // AppendFrame adds the offsets 1, 1, 1 to each copied point, so X 10 becomes 11 and Z 60
    // becomes 61; only the two points present before the call are copied.
    EXPECT_FLOAT_EQ(f.GetPoint(2)->X, 11);
    EXPECT_FLOAT_EQ(f.GetPoint(3)->Z, 61);
    EXPECT_EQ(f.GetPoint(2)->Reserved, 0);
    // Colour is copied unchanged, B 3, while Reserved 99 is reset to 0.
    EXPECT_EQ(f.GetPoint(2)->B, 3);
}

TEST(FrameObj, BlankMoveStepsOfAbout100) {
    struct Case {
        float distance;
        int added;
    };
    // n = Nearest(|d| / 100), a half going to the even neighbour; n <= 1 adds nothing.
    const Case cases[] = {{0, 0}, {120, 0}, {149, 0}, {150, 2}, {250, 2}, {251, 3}, {1000, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.distance);
        TFrameObj f;
        TVector from(100, 200, 2048, 1);
        // The 0.6 and 0.8 factors make the distance exactly c.distance: for 150, the offsets 90
        // and 120 give sqrt(8100 + 14400) = 150.
        const TVector to(100 + c.distance * 0.6f, 200 + c.distance * 0.8f, 2048, 1);
        // When it adds points, AddBlankMove advances `from` in place to `to`; when it adds none,
        // `from` is untouched.
        f.AddBlankMove(from, to);
        ASSERT_EQ(f.GetCount(), c.added);
        for (int32_t i = 0; i < f.GetCount(); ++i) {
            // Every added step is blanked: status, intensity and colour all 0.
            EXPECT_EQ(f.GetPoint(i)->Status, 0);
            EXPECT_EQ(f.GetPoint(i)->Intensity, 0);
            EXPECT_EQ(f.GetPoint(i)->R, 0);
        }
        if (c.added == 0) {
            EXPECT_FLOAT_EQ(from.X, 100); // from is unchanged
        } else {
            EXPECT_NEAR(from.X, to.X, 1e-3);
            EXPECT_NEAR(from.Y, to.Y, 1e-3);
            const TFramePoint* last = f.GetPoint(c.added - 1);
            EXPECT_NEAR(last->X, to.X, 1);
            EXPECT_NEAR(last->Y, to.Y, 1);
            // Coordinates are truncated towards zero.
            EXPECT_EQ(last->X, std::trunc(last->X));
        }
    }

    // The move runs in 3D.
    TFrameObj f;
    TVector from(0, 0, 0, 1);
    // Only Z changes here, so the 400 units give 4 steps at Z 100, 200, 300 and 400; the cases
    // above keep Z equal and so measured only X and Y.
    f.AddBlankMove(from, TVector(0, 0, 400, 1));
    ASSERT_EQ(f.GetCount(), 4);
    EXPECT_FLOAT_EQ(f.GetPoint(0)->Z, 100);
    EXPECT_FLOAT_EQ(f.GetPoint(3)->Z, 400);
}

TEST(FrameObj, BlankMoveOfAHugeOrInfiniteDistanceStaysBounded) {
    for (float far :
         {1e12f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(far);
        TFrameObj f;
        TVector from(2048, 2048, 2048, 1);
        // An X of 1e12, infinity or NaN would make |d| / 100 huge or undefined, yet the number of
        // added steps must stay within kMaxBlankSteps.
        f.AddBlankMove(from, TVector(far, 2048, 2048, 1));
        EXPECT_LE(f.GetCount(), TFrameObj::kMaxBlankSteps);
    }
}

TEST(FrameObj, EasedMoveHalvesTowardsTheTarget) {
    TFrameObj f;
    T2DVector from(0, 0);
    f.AddEasedMove(from, T2DVector(1024, 0));
    // Steps 512, 256, ..., 4 are longer than 2 units: 8 points; 2, 1, ... add nothing.
    ASSERT_EQ(f.GetCount(), 8);
    EXPECT_FLOAT_EQ(f.GetPoint(0)->X, 512);
    // Each step covers half of what remains (512, 768, ...), so the eighth point lands at 1024 - 4
    // = 1020; the points sit at Z 2048 and are blanked.
    EXPECT_FLOAT_EQ(f.GetPoint(7)->X, 1020);
    EXPECT_FLOAT_EQ(f.GetPoint(7)->Z, 2048);
    EXPECT_EQ(f.GetPoint(7)->Status, 0);
    // `from` keeps moving through five more halvings that add no points, 2, 1, 0.5, 0.25 and
    // 0.125, and stops 0.125 = 1024/8192 short of the target.
    EXPECT_NEAR(from.X, 1024 - 1024.0 / 8192, 1e-3);

    TFrameObj none;
    T2DVector near(10, 10);
    // Half of this 3-unit move is 1.5, not longer than 2, so no point is added.
    none.AddEasedMove(near, T2DVector(13, 10));
    EXPECT_EQ(none.GetCount(), 0);
}

TEST(FrameObj, DrawMapsPointsIntoTheRectangle) {
    using Op = TRecordingCanvas::Op;
    TFrameObj f;
    f.AddColorPoint(0, 0, 0, 0, 2048, 0, 0, 0);
    f.AddColorPoint(1, 0, 2048, 1024, 2048, 255, 0, 0);   // line in red
    f.AddColorPoint(0, 0, 4095, 4095, 2048, 0, 0, 0);     // blanked: a pen move
    f.AddColorPoint(2, 0, 1024, 2048, 2048, 0, 255, 255); // marked points draw like visible ones

    TRecordingCanvas canvas;
    // Pen and brush start with distinctive colours so the check at the end can show Draw restores
    // them.
    canvas.SetPenColor(Rgb(1, 2, 3));
    canvas.SetBrushColor(Rgb(9, 9, 9));
    // The arguments are width 200, height 100, left 10 and top 20; false gives a black background,
    // true a grey one.
    f.Draw(canvas, 200, 100, 10, 20, false);

    std::vector<Op> ops;
    for (const auto& c : canvas.Calls)
        ops.push_back(c.op);
    // Background fill and outline come first; then each blanked point is a MoveTo, and each lit
    // point a LineTo in its colour followed by a SetPixel at its end.
    const std::vector<Op> expect = {Op::FillRect, Op::FrameRect, Op::MoveTo, Op::LineTo,
                                    Op::SetPixel, Op::MoveTo,    Op::LineTo, Op::SetPixel};
    ASSERT_EQ(ops, expect);
    const auto& calls = canvas.Calls;
    EXPECT_EQ(calls[0].a, 10);
    EXPECT_EQ(calls[0].b, 20);
    // The fill spans left to left + width and top to top + height: 10..210 and 20..120.
    EXPECT_EQ(calls[0].c, 210);
    EXPECT_EQ(calls[0].d, 120);
    EXPECT_EQ(calls[0].brush, Rgb(0, 0, 0));
    EXPECT_EQ(calls[2].a, 10); // point 0 at the rectangle's corner
    EXPECT_EQ(calls[2].b, 20);
    EXPECT_EQ(calls[3].a, 110); // 200 * 2048 / 4096 + 10
    EXPECT_EQ(calls[3].b, 45);  // 100 * 1024 / 4096 + 20
    EXPECT_EQ(calls[3].pen, Rgb(255, 0, 0));
    EXPECT_EQ(calls[4].color, Rgb(255, 0, 0));
    EXPECT_EQ(calls[5].a, 210); // Nearest(200 * 4095 / 4096) + 10
    EXPECT_EQ(calls[5].b, 120);
    // Point 3 draws in its own colour although its status is 2.
    EXPECT_EQ(calls[6].pen, Rgb(0, 255, 255));
    // Pen and brush come back as they were.
    EXPECT_EQ(canvas.PenColor(), Rgb(1, 2, 3));
    EXPECT_EQ(canvas.BrushColor(), Rgb(9, 9, 9));
}

TEST(FrameObj, DrawOfEmptySingleOrBlankedFrameDrawsOnlyTheBackground) {
    using Op = TRecordingCanvas::Op;
    for (int n : {0, 1, 5}) {
        SCOPED_TRACE(n);
        TFrameObj f;
        for (int i = 0; i < n; ++i)
            f.AddMonoPoint(n == 1 ? 1 : 0, 0, float(i * 500), 100, 2048);
        TRecordingCanvas canvas;
        f.Draw(canvas, 64, 48, 0, 0, true);
        EXPECT_EQ(canvas.CountOf(Op::FillRect), 1u);
        // With the flag true the background brush is grey, 80, 80, 80.
        EXPECT_EQ(canvas.Calls[0].brush, Rgb(80, 80, 80));
        EXPECT_EQ(canvas.CountOf(Op::LineTo), 0u);
        EXPECT_EQ(canvas.CountOf(Op::SetPixel), 0u);
    }
}

TEST(FrameObj, DrawOfFarPointsDoesNotOverflow) {
    TFrameObj f;
    f.AddMonoPoint(1, 0, -1e30f, 1e30f, 0);
    // Coordinates of 1e30, infinity and NaN scaled into a 1000-pixel square must still become
    // integers; the second lit point still draws exactly one line.
    f.AddMonoPoint(1, 0, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN(), 0);
    TRecordingCanvas canvas;
    f.Draw(canvas, 1000, 1000, 0, 0, false);
    EXPECT_EQ(canvas.CountOf(TRecordingCanvas::Op::LineTo), 1u);
}
