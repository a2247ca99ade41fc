/*
 * Checks how TBSpline turns added control points into a curve. With fewer than two points Value
 * returns the origin, with two it traces a straight segment, and with more it follows vertices
 * whose ends are reflected through the end points, so the curve starts and ends on them. FGetPoint
 * and FSetPoint count points from 1 and FGetVertex counts vertices from 0, and any bad index
 * throws std::out_of_range naming the method and the index. Storage grows in steps of 25 up to
 * MaxPoints.
 */
#include "core/BSpline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace corva {
namespace {

TBSpline Curve(std::initializer_list<TSplinePoint> pts) {
    TBSpline c;
    for (auto p : pts)
        c.AddPoint(p.X, p.Y);
    return c;
}

TEST(BSpline, FewerThanTwoPointsEvaluateToOrigin) {
    TBSpline empty;
    auto one = Curve({{5, 7}});
    for (double t : {0.0, 0.5, 1.0}) {
        EXPECT_EQ(empty.Value(t).X, 0);
        EXPECT_EQ(one.Value(t).X, 0);
        EXPECT_EQ(one.Value(t).Y, 0);
    }
    EXPECT_EQ(one.NumberOfVertices(), 0);
}

TEST(BSpline, TwoPointsAreAStraightSegmentAtConstantSpeed) {
    auto c = Curve({{0, 0}, {10, 20}});
    EXPECT_FLOAT_EQ(c.Value(0.25).X, 2.5f);
    EXPECT_FLOAT_EQ(c.Value(0.25).Y, 5.0f);
    EXPECT_FLOAT_EQ(c.Value(1).X, 10);
}

TEST(BSpline, ReflectedEndVerticesAndInteriorApproximation) {
    auto line = Curve({{0, 0}, {10, 0}, {20, 0}});
    ASSERT_EQ(line.NumberOfVertices(), 3);
    // The reflected end vertices are -10 = 2·0 − 10 and 30 = 2·20 − 10. Indices 0 to 4 therefore
    // hold five vertices, although NumberOfVertices reports 3.
    const float xs[] = {-10, 0, 10, 20, 30};
    for (int i = 0; i <= 4; ++i)
        EXPECT_FLOAT_EQ(line.FGetVertex(i).X, xs[i]) << i;
    EXPECT_NEAR(line.Value(0.5).X, 10, 1e-5);

    auto peak = Curve({{0, 0}, {10, 10}, {20, 0}});
    EXPECT_NEAR(peak.Value(0.5).X, 10, 1e-5);
    // With vertex Ys -10, 0, 10, 0, -10, the midpoint is the cubic B-spline weighting (0 + 4·10 +
    // 0)/6 = 20/3 of the middle vertex and its neighbours.
    EXPECT_NEAR(peak.Value(0.5).Y, 20.0 / 3, 1e-5);
    // The curve ends on the first and last control points.
    EXPECT_NEAR(peak.Value(0).X, 0, 1e-5);
    EXPECT_NEAR(peak.Value(1).X, 20, 1e-5);
    EXPECT_NEAR(peak.Value(1).Y, 0, 1e-5);
}

TEST(BSpline, SetPointMarksTheCurveForRebuild) {
    auto c = Curve({{0, 0}, {10, 0}});
    EXPECT_NEAR(c.Value(1).X, 10, 1e-5);
    c.FSetPoint(2, 40, 0);
    // After a point changes, the curve reports itself unbuilt, and the next Value call rebuilds it
    // from the new point.
    EXPECT_FALSE(c.IsBuilt());
    EXPECT_NEAR(c.Value(1).X, 40, 1e-5);
}

TEST(BSpline, RoomGrowsBy25AndKeepsPoints) {
    TBSpline c;
    for (int i = 0; i < 25; ++i)
        c.AddPoint(float(i), float(-i));
    // Exactly 25 points fill the first block, and the 26th doubles the capacity to 50. Clear
    // releases the room as well as the points.
    EXPECT_EQ(c.Capacity(), 25);
    c.AddPoint(25, -25);
    EXPECT_EQ(c.Capacity(), 50);
    for (int i = 1; i <= 26; ++i)
        EXPECT_EQ(c.FGetPoint(i).X, float(i - 1));
    c.Clear();
    EXPECT_EQ(c.NumberOfPoints(), 0);
    EXPECT_EQ(c.Capacity(), 0);
}

TEST(BSpline, HoldsAtMost8175Points) {
    TBSpline c;
    for (int i = 0; i < TBSpline::MaxPoints; ++i)
        ASSERT_TRUE(c.AddPoint(1, 1));
    // The 8176th AddPoint returns false, and the capacity stops at 8175 rather than rising to the
    // next multiple of 25, 8200.
    EXPECT_FALSE(c.AddPoint(2, 2));
    EXPECT_EQ(c.NumberOfPoints(), 8175);
    EXPECT_EQ(c.Capacity(), 8175);
}

TEST(BSpline, BadIndexRaisesWithTheOperationAndIndex) {
    auto c = Curve({{0, 0}, {1, 1}});
    auto message = [&](auto&& f) {
        try {
            f();
        } catch (const std::out_of_range& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { c.FGetPoint(0); }), "List index out of bounds in TBSpline.FGetPoint. (0).");
    EXPECT_EQ(message([&] { c.FSetPoint(3, 0, 0); }), "List index out of bounds in TBSpline.FSetPoint. (3).");
    EXPECT_EQ(message([&] { c.FGetVertex(4); }), "List index out of bounds in TBSpline.FGetVertex. (4).");
    EXPECT_EQ(message([&] { c.FGetVertex(-1); }), "List index out of bounds in TBSpline.FGetVertex. (-1).");
}

TEST(BSpline, ParameterFarOutsideRangeStaysFinite) {
    auto c = Curve({{0, 0}, {10, 0}, {20, 0}});
    // Huge and NaN parameters give X = 0 rather than infinity or NaN.
    EXPECT_EQ(c.Value(1e30).X, 0);
    EXPECT_EQ(c.Value(std::nan("")).X, 0);
}

} // namespace
} // namespace corva
