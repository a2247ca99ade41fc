/*
 * Implements the geometry kernel. 2D and 3D vectors and line segments cache their length, unit and
 * normal values, recomputing them in Refresh only after a setter has cleared the valid flag. 4x4
 * double matrices are built, composed and used to project points to laser coordinates.
 * TTransformation maps vectors by identity, translation, box mapping or a general matrix.
 * Projection and ClipToScreen limit results to 0..4095 and report it in the thread-local
 * PointClipped, which the caller reads before the next such call on that thread. Methods with an
 * optional dest write to this, or to the source vector, when dest is null.
 */
#include "core/Geometry.h"

#include <algorithm>
#include <limits>

namespace corva {

// thread_local, so projections on different threads do not overwrite each other's flag.
thread_local bool PointClipped = false;

// Lengths up to 1e-4 count as zero and give a zero unit and normal instead of dividing by a tiny
// length. The normal is the unit turned a quarter: (3, 4) gives length 5, unit (0.6, 0.8) and
// normal (-0.8, 0.6).
void T2DVector::Refresh() const {
    if (Valid) return;
    Length_ = std::sqrt(X * X + Y * Y);
    if (Length_ > 1e-4f) {
        UnitX_ = X / Length_;
        UnitY_ = Y / Length_;
    } else {
        UnitX_ = UnitY_ = 0;
    }
    NormalX_ = -UnitY_;
    NormalY_ = UnitX_;
    Valid = true;
}

// Uses a finer zero threshold (1e-6) than the 2D cache; W takes no part in the length.
void TVector::Refresh3() const {
    if (Valid3) return;
    Length3_ = std::sqrt(X * X + Y * Y + Z * Z);
    if (Length3_ > 1e-6f) {
        UnitX3_ = X / Length3_;
        UnitY3_ = Y / Length3_;
        UnitZ_ = Z / Length3_;
    } else {
        UnitX3_ = UnitY3_ = UnitZ_ = 0;
    }
    Valid3 = true;
}

// Clamping keeps acos defined when rounding pushes the dot product of parallel unit vectors just
// past 1 or -1.
float TVector::AngleTo(const TVector& v) const {
    double dot = double(UnitX3()) * v.UnitX3() + double(UnitY3()) * v.UnitY3() + double(UnitZ()) * v.UnitZ();
    dot = std::clamp(dot, -1.0, 1.0);
    double a = std::acos(dot);
    return std::isfinite(a) ? static_cast<float>(a) : 0.0f;
}

// All three components are computed before any write, so dest may be this or v; dest keeps its own
// W.
TVector& TVector::Cross(const TVector& v, TVector* dest) {
    TVector& d = dest ? *dest : *this;
    float x = Y * v.Z - Z * v.Y, y = Z * v.X - X * v.Z, z = X * v.Y - Y * v.X;
    d.SetXYZW(x, y, z, d.W);
    return d;
}

// dest keeps its own W; (5, 7, 9) minus (1, 2, 3) gives (4, 5, 6).
TVector& TVector::Difference(const TVector& v, TVector* dest) {
    TVector& d = dest ? *dest : *this;
    d.SetXYZW(X - v.X, Y - v.Y, Z - v.Z, d.W);
    return d;
}

// IsZero tests against 1e-4, so a shorter vector is not scaled, and a given dest is returned
// unchanged rather than as a copy of this.
TVector& TVector::Normalize(TVector* dest) {
    TVector& d = dest ? *dest : *this;
    float len = Length3();
    if (IsZero(len)) return d;
    float f = 1.0f / len;
    d.SetXYZW(X * f, Y * f, Z * f, d.W);
    return d;
}

// Direction is the unit vector from (X1, Y1) to (X2, Y2) and the normal is that turned a quarter:
// (0, 0) to (10, 0) gives direction (1, 0) and normal (0, 1).
void T2DLine::Refresh() const {
    if (Valid) return;
    float dx = X2 - X1, dy = Y2 - Y1;
    Length_ = std::sqrt(dx * dx + dy * dy);
    if (Length_ > 0) {
        DirX = dx / Length_;
        DirY = dy / Length_;
        NormalX = -dy / Length_;
        NormalY = dx / Length_;
    } else {
        DirX = DirY = NormalX = NormalY = 0;
    }
    Valid = true;
}

// For the line (0, 0) to (10, 0), the point (5, 3) gives +3 and (5, -3) gives -3.
float T2DLine::SignedDistance(const T2DVector& p) const {
    Refresh();
    if (Length_ <= 1e-6f) return std::numeric_limits<float>::infinity();
    return (p.X - X1) * NormalX + (p.Y - Y1) * NormalY;
}

// For (0, 0) to (10, 0), the point (5, 3) gives 0.5 and (-5, 0) gives -0.5.
float T2DLine::Param(const T2DVector& p) const {
    Refresh();
    if (Length_ <= 1e-5f) return 1000000.0f;
    return ((p.X - X1) * DirX + (p.Y - Y1) * DirY) / Length_;
}

// A point line makes Param return 1000000, so it takes the end-point branch and gets the plain
// distance to (X2, Y2), not SignedDistance's infinity.
float T2DLine::SegmentDistance(const T2DVector& p) const {
    float t = Param(p);
    if (t <= 0) return std::hypot(p.X - X1, p.Y - Y1);
    if (t >= 1) return std::hypot(p.X - X2, p.Y - Y2);
    return SignedDistance(p);
}

void TMatrix::Reset() {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) M[r][c] = r == c ? 1.0 : 0.0;
}

// The input is copied into doubles first, so dest may be v itself and the sums run at the matrix's
// precision.
TVector& TMatrix::Transform(const TVector& v, TVector& dest) const {
    double in[4] = {v.X, v.Y, v.Z, v.W};
    double out[4];
    for (int r = 0; r < 4; ++r) out[r] = M[r][0] * in[0] + M[r][1] * in[1] + M[r][2] * in[2] + M[r][3] * in[3];
    dest.SetXYZW(float(out[0]), float(out[1]), float(out[2]), float(out[3]));
    return dest;
}

// The product is built in a local array first, so dest may be this or m.
TMatrix& TMatrix::Multiply(const TMatrix& m, TMatrix* dest) {
    double out[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += M[r][k] * m.M[k][c];
            out[r][c] = s;
        }
    TMatrix& d = dest ? *dest : *this;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) d.M[r][c] = out[r][c];
    return d;
}

// For each component with |c| of at least 1e-4 the bottom row gets 1/c; the other entries are left
// as they are.
void TMatrix::SetPerspective(const TVector& v) {
    const float comps[3] = {v.X, v.Y, v.Z};
    for (int i = 0; i < 3; ++i)
        if (!IsZero(comps[i])) M[3][i] = 1.0 / comps[i];
}

void TMatrix::MakeTranslation(double x, double y, double z) {
    Reset();
    M[0][3] = x;
    M[1][3] = y;
    M[2][3] = z;
}

void TMatrix::MakeScale(double x, double y, double z) {
    Reset();
    M[0][0] = x;
    M[1][1] = y;
    M[2][2] = z;
}

void TMatrix::MakeRotationX(double a) {
    Reset();
    M[1][1] = M[2][2] = std::cos(a);
    M[2][1] = std::sin(a);
    M[1][2] = -std::sin(a);
}

void TMatrix::MakeRotationY(double a) {
    Reset();
    M[0][0] = M[2][2] = std::cos(a);
    M[2][0] = std::sin(a);
    M[0][2] = -std::sin(a);
}

void TMatrix::MakeRotationZ(double a) {
    Reset();
    M[0][0] = M[1][1] = std::cos(a);
    M[1][0] = std::sin(a);
    M[0][1] = -std::sin(a);
}

void TMatrix::LookAt(const TVector& eye, const TVector& target, const TVector& up) {
    // this becomes a translation to target; each Multiply below multiplies it by r on the right.
    MakeTranslation(target);
    TMatrix r;
    TVector f(target.X - eye.X, target.Y - eye.Y, target.Z - eye.Z, 0);
    double len = f.Length3();
    // When eye and target coincide, the result is just the translation to target.
    if (IsZero(len)) return;
    f.Scale(float(1.0 / len));
    r.M[2][0] = f.X, r.M[2][1] = f.Y, r.M[2][2] = f.Z;
    TVector s;
    f.Cross(up, &s);
    s.Normalize();
    r.M[0][0] = -s.X, r.M[0][1] = -s.Y, r.M[0][2] = -s.Z;
    TVector u;
    s.Cross(f, &u);
    u.Normalize();
    r.M[1][0] = u.X, r.M[1][1] = u.Y, r.M[1][2] = u.Z;
    Multiply(r);
    // r still holds the rotation rows; this adds -1/len to its bottom row's z entry, e.g. a
    // distance of 10 gives -0.1.
    r.SetPerspective(TVector(0, 0, float(-len), 0));
    Multiply(r);
}

// When w' or a divided coordinate is not finite, 1 is returned and dest is untouched. When w' is
// near zero, dest's x, y and z become 2147483648 and w' is returned. Otherwise the coordinates are
// rounded to the nearest integer and dest's W becomes 1.
double TMatrix::ProjectToVector(const TVector& v, TVector& dest) const {
    const double in[4] = {v.X, v.Y, v.Z, v.W};
    auto row = [&](int r) { return M[r][0] * in[0] + M[r][1] * in[1] + M[r][2] * in[2] + M[r][3] * in[3]; };
    double w = row(3);
    if (!std::isfinite(w)) return 1;
    if (IsZero(w)) {
        dest.SetXYZW(2147483648.0f, 2147483648.0f, 2147483648.0f, dest.W);
        return w;
    }
    double x = row(0) / w, y = row(1) / w, z = row(2) / w;
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) return 1;
    dest.SetXYZW(float(std::nearbyint(x)), float(std::nearbyint(y)), float(std::nearbyint(z)), 1);
    return w;
}

double TMatrix::ProjectToPoint(double x, double y, double z, double w, int32_t& px, int32_t& py) const {
    const double in[4] = {x, y, z, w};
    auto row = [&](int r) { return M[r][0] * in[0] + M[r][1] * in[1] + M[r][2] * in[2] + M[r][3] * in[3]; };
    double wp = row(3);
    // Computed wide and limited afterwards, so that far-off points clip instead of overflowing.
    double fx, fy;
    // A w' near zero or not finite sends both coordinates past the far edge, so they are limited
    // to 4095.
    if (IsZero(wp) || !std::isfinite(wp)) {
        fx = fy = 2147483647.0;
    } else {
        fx = std::nearbyint(row(0) / wp);
        fy = std::nearbyint(row(1) / wp);
        // A quotient that overflowed to infinity becomes 0 instead.
        if (!std::isfinite(fx)) fx = 0;
        if (!std::isfinite(fy)) fy = 0;
    }
    // Cleared before limiting, so the flag covers this call only: fx = -12 and fy = 5000 give (0,
    // 4095) with PointClipped set.
    PointClipped = false;
    auto limit = [](double v) {
        if (v < 0) return PointClipped = true, 0.0;
        if (v > 4095) return PointClipped = true, 4095.0;
        return v;
    };
    px = int32_t(limit(fx));
    py = int32_t(limit(fy));
    return wp;
}

// Per axis x' = (x - sourceOrigin) * targetSize / sourceSize + targetOrigin; a zero source size,
// or a ratio that is not finite, gives factor 1. With source origin 0 and size 100, and target
// origin 1000 and size 200, the value 50 becomes 1100.
TTransformation::TTransformation(const TVector& sourceOrigin, const TVector& sourceSize,
                                 const TVector& targetOrigin, const TVector& targetSize)
    : Kind(7) {
    Offset.SetXYZW(-sourceOrigin.X, -sourceOrigin.Y, -sourceOrigin.Z, 0);
    auto factor = [](float t, float s) {
        double f = double(t) / double(s);
        return std::isfinite(f) && s != 0 ? f : 1.0;
    };
    Matrix_ = std::make_unique<TMatrix>();
    Matrix_->MakeScale(factor(targetSize.X, sourceSize.X), factor(targetSize.Y, sourceSize.Y),
                       factor(targetSize.Z, sourceSize.Z));
    TargetOrigin = targetOrigin;
}

// An empty Matrix_ is created on first use: a translation by Offset for kind 1, the identity for
// any other kind.
TMatrix& TTransformation::Matrix() {
    if (!Matrix_) {
        Matrix_ = std::make_unique<TMatrix>();
        if (Kind == 1) Matrix_->MakeTranslation(Offset);
    }
    return *Matrix_;
}

// Kind 7 works in v itself (offset, matrix, target origin) and then copies the result into dest.
// Kinds 0 and 1 leave v alone. Any other kind runs the matrix on all four components.
TVector& TTransformation::Apply(TVector& v, TVector* dest) {
    TVector& d = dest ? *dest : v;
    switch (Kind) {
    case 0:
        d.Assign(v);
        break;
    case 1:
        d.SetXYZW(v.X + Offset.X, v.Y + Offset.Y, v.Z + Offset.Z, v.W);
        break;
    case 7: {
        v.SetXYZW(v.X + Offset.X, v.Y + Offset.Y, v.Z + Offset.Z, v.W);
        Matrix().Transform(v, v);
        v.SetXYZW(v.X + TargetOrigin.X, v.Y + TargetOrigin.Y, v.Z + TargetOrigin.Z, v.W);
        d.Assign(v);
        break;
    }
    default:
        Matrix().Transform(v, d);
        break;
    }
    return d;
}

// Each axis is limited on its own.
void ClipToScreen(T2DVector& v) {
    PointClipped = false;
    float x = v.X, y = v.Y;
    if (!(x >= 0)) x = 0, PointClipped = true; // also NaN
    if (x > 4095) x = 4095, PointClipped = true;
    if (!(y >= 0)) y = 0, PointClipped = true;
    if (y > 4095) y = 4095, PointClipped = true;
    // The vector is written only when something changed, so a point already inside keeps its
    // cached values.
    if (PointClipped) v.SetXY(x, y);
}

// A function-local static is built on the first call, which the language makes thread-safe, and is
// returned by reference; the axes have W = 1.
const TVector& XAxis() {
    static const TVector v(1, 0, 0, 1);
    return v;
}
const TVector& YAxis() {
    static const TVector v(0, 1, 0, 1);
    return v;
}
const TVector& ZAxis() {
    static const TVector v(0, 0, 1, 1);
    return v;
}
const T2DVector& Centre2047() {
    static const T2DVector v(2047, 2047);
    return v;
}

} // namespace corva
