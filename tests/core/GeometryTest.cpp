/*
 * Checks the vector, line, matrix and clipping helpers on edge cases: zero-length vectors,
 * degenerate lines, zero perspective weight, NaN and huge values. ProjectToPoint and ClipToScreen
 * set the global PointClipped on each call, so it is read right after the call it concerns.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/Geometry.h"

using namespace corva;

TEST(Vector, ZeroLengthHasZeroUnitAndNormalizeKeepsIt) {
    T2DVector v;
    EXPECT_EQ(v.Length(), 0);
    EXPECT_EQ(v.UnitX(), 0);
    EXPECT_EQ(v.UnitY(), 0);
    TVector z(0, 0, 0, 1);
    // Normalizing the zero vector leaves it zero rather than dividing by a zero length.
    z.Normalize();
    EXPECT_EQ(z.X, 0);
    EXPECT_EQ(z.Length3(), 0);
}

TEST(Vector, DerivedValuesFollowComponentChanges) {
    TVector v(3, 4, 12, 1);
    EXPECT_FLOAT_EQ(v.Length(), 5);    // 2D length of a 3D vector
    EXPECT_FLOAT_EQ(v.Length3(), 13);
    v.SetXY(6, 8);
    EXPECT_FLOAT_EQ(v.Length(), 10);
    // The normal is the unit vector turned a quarter: (6, 8)/10 becomes (-0.8, 0.6).
    EXPECT_FLOAT_EQ(v.NormalX(), -0.8f);
    EXPECT_FLOAT_EQ(v.NormalY(), 0.6f);
    TVector a(1, 0, 0, 0), b(0, 1, 0, 0);
    EXPECT_NEAR(a.AngleTo(b), M_PI / 2, 1e-6);
    TVector c;
    a.Cross(b, &c);
    EXPECT_FLOAT_EQ(c.Z, 1);
}

TEST(Line, DegenerateAndSignedDistances) {
    T2DLine point;
    point.Set(10, 10, 10, 10);
    // A segment of zero length has no direction: SignedDistance is infinite, Param a fixed
    // 1000000, and SegmentDistance the plain distance to the point, 5 from (10, 10) to (13, 14).
    EXPECT_TRUE(std::isinf(point.SignedDistance(T2DVector(0, 0))));
    EXPECT_FLOAT_EQ(point.Param(T2DVector(0, 0)), 1000000.0f);
    EXPECT_FLOAT_EQ(point.SegmentDistance(T2DVector(13, 14)), 5);

    T2DLine l;
    l.Set(0, 0, 100, 0); // normal (0, 1): downwards on screen
    EXPECT_FLOAT_EQ(l.SegmentDistance(T2DVector(50, 10)), 10);
    // The sign follows the side of the line; before the start the distance is to the endpoint, 5
    // from (0, 0) to (-3, 4).
    EXPECT_FLOAT_EQ(l.SegmentDistance(T2DVector(50, -10)), -10);
    EXPECT_FLOAT_EQ(l.SegmentDistance(T2DVector(-3, 4)), 5);
    EXPECT_FLOAT_EQ(l.Param(T2DVector(25, 7)), 0.25f);
}

TEST(Matrix, ProjectToPointWithZeroWeightClips) {
    TMatrix m;
    // Zeroing element (3, 3) makes the projected weight zero, so the point clips to the corner
    // 4095, 4095.
    m.Set(3, 3, 0);
    int32_t x = 0, y = 0;
    m.ProjectToPoint(100, 100, 0, 1, x, y);
    EXPECT_EQ(x, 4095);
    EXPECT_EQ(y, 4095);
    EXPECT_TRUE(PointClipped);
    TMatrix id;
    id.ProjectToPoint(100.5, 101.5, 0, 1, x, y);
    EXPECT_EQ(x, 100); // half to even
    EXPECT_EQ(y, 102);
    EXPECT_FALSE(PointClipped);
}

TEST(Matrix, RotationAndCompositionOrder) {
    TMatrix rot, trans;
    rot.MakeRotationZ(M_PI / 2);
    trans.MakeTranslation(10, 0, 0);
    // M := rot x trans: the translation acts first.
    rot.Multiply(trans);
    TVector v(0, 0, 0, 1), out;
    rot.Transform(v, out);
    EXPECT_NEAR(out.X, 0, 1e-5);
    EXPECT_NEAR(out.Y, 10, 1e-5);
}

TEST(Matrix, LookAtOfThePerspectiveControlIsTranslationAndPerspectiveRow) {
    const double p = 10;
    TMatrix m;
    // With p = 10 the eye is at Z 10648, 8600 above the target, which gives translation 2048, 2048
    // and -1/8600 at row 3, column 2.
    m.LookAt(TVector(2048, 2048, float(16648 - 600 * p), 1), TVector(2048, 2048, 2048, 1), TVector(0, 1, 0, 0));
    EXPECT_NEAR(m.Get(0, 3), 2048, 1e-6);
    EXPECT_NEAR(m.Get(1, 3), 2048, 1e-6);
    const double len = 16648 - 600 * p - 2048;
    EXPECT_NEAR(m.Get(3, 2), 1 / -len, 1e-9);
}

TEST(Transformation, BoxMappingWithZeroWidthSourceOnlyTranslatesX) {
    // With width 0 the X axis can only be translated, 100 to 200; Y scales by 100/50 = 2, so 125
    // maps to 300 + 25 * 2 = 350.
    TTransformation t(TVector(100, 100, 0, 1), TVector(0, 50, 1, 1), TVector(200, 300, 0, 1), TVector(80, 100, 1, 1));
    TVector v(100, 125, 0, 1), out;
    t.Apply(v, &out);
    EXPECT_FLOAT_EQ(out.X, 200);
    EXPECT_FLOAT_EQ(out.Y, 350);
}

TEST(Clip, ClipToScreen) {
    T2DVector a(-3, 5000);
    ClipToScreen(a);
    EXPECT_EQ(a.X, 0);
    EXPECT_EQ(a.Y, 4095);
    EXPECT_TRUE(PointClipped);
    T2DVector b(10, 10);
    ClipToScreen(b);
    EXPECT_FALSE(PointClipped);
    T2DVector n(std::numeric_limits<float>::quiet_NaN(), 1);
    // NaN clips to 0 and sets the flag.
    ClipToScreen(n);
    EXPECT_EQ(n.X, 0);
    EXPECT_TRUE(PointClipped);
}

TEST(Numbers, NearestAndTruncate) {
    EXPECT_EQ(Nearest(1.5), 2);
    EXPECT_EQ(Nearest(2.5), 2);
    EXPECT_EQ(Nearest(-2.5), -2);
    EXPECT_EQ(Truncate(-1.7), -1);
    EXPECT_EQ(Nearest(std::numeric_limits<double>::quiet_NaN()), 0);
    // Values past the int64 range saturate at INT64_MAX.
    EXPECT_EQ(Nearest(1e300), INT64_MAX);
}
