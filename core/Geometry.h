// Geometry kernel: vectors, segments, 4x4 matrices, box mapping and screen clipping.
//
// Laser coordinates are floats in 0..4095, x to the right, y downwards, centre 2048. Vector
// components are single precision, matrix elements double. None of these objects is shared
// between threads.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

namespace corva {

// |x| < 1e-4.
inline bool IsZero(double x) { return std::fabs(x) < 1e-4; }
// Nearest integer, a half going to the even neighbour.
// Values beyond the 64-bit range saturate and NaN gives 0, so no conversion is undefined.
inline int64_t SaturateToInt64(double r) {
    if (r != r) return 0;
    if (r >= 9.2e18) return INT64_MAX;
    if (r <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(r);
}
inline int64_t Nearest(double x) { return SaturateToInt64(std::nearbyint(x)); }
// Drops the fraction towards zero.
inline int64_t Truncate(double x) { return SaturateToInt64(std::trunc(x)); }
// Limits a 64-bit value to the range of int (pixel coordinates).
inline int ClampToInt(int64_t v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<int>(v);
}

// Set by ClipToScreen and TMatrix::ProjectToPoint when they had to limit a point; read by the
// caller right after the call on the same thread.
extern thread_local bool PointClipped;

class T2DVector {
public:
    T2DVector() : Valid(true) {}
    T2DVector(float x, float y) : X(x), Y(y) {}
    virtual ~T2DVector() = default;
    T2DVector(const T2DVector&) = default;
    T2DVector& operator=(const T2DVector&) = default;

    void Add(const T2DVector& v) { SetXY(X + v.X, Y + v.Y); }
    void Offset(float dx, float dy) { SetXY(X + dx, Y + dy); }
    void Subtract(float dx, float dy) { SetXY(X - dx, Y - dy); }
    void Scale(float f) { SetXY(X * f, Y * f); }
    void Assign(const T2DVector& v) { SetXY(v.X, v.Y); }
    void SetXY(float x, float y) {
        X = x;
        Y = y;
        Invalidate();
    }
    void SetX(float x) { SetXY(x, Y); }
    void SetY(float y) { SetXY(X, y); }

    float GetX() const { return X; }
    float GetY() const { return Y; }
    float Length() const { return Refresh(), Length_; }
    float UnitX() const { return Refresh(), UnitX_; }
    float UnitY() const { return Refresh(), UnitY_; }
    float NormalX() const { return Refresh(), NormalX_; }
    float NormalY() const { return Refresh(), NormalY_; }

    float X = 0, Y = 0;

protected:
    virtual void Invalidate() { Valid = false; }

private:
    void Refresh() const;
    mutable float Length_ = 0, NormalX_ = 0, NormalY_ = 0, UnitX_ = 0, UnitY_ = 0;
    mutable bool Valid = false;
};

class TVector : public T2DVector {
public:
    TVector() : Valid3(true) {}
    TVector(float x, float y, float z, float w) : T2DVector(x, y), Z(z), W(w) {}
    TVector(const TVector&) = default;
    TVector& operator=(const TVector&) = default;

    void Add(const TVector& v) { SetXYZW(X + v.X, Y + v.Y, Z + v.Z, W); }
    void Scale(float f) { SetXYZW(X * f, Y * f, Z * f, W); }
    void Assign(const TVector& v) { SetXYZW(v.X, v.Y, v.Z, v.W); }
    void SetZ(float z) { SetXYZW(X, Y, z, W); }
    void SetW(float w) { W = w; }
    void SetXYZW(float x, float y, float z, float w) {
        Z = z;
        W = w;
        SetXY(x, y);
    }

    float Length3() const { return Refresh3(), Length3_; }
    float UnitX3() const { return Refresh3(), UnitX3_; }
    float UnitY3() const { return Refresh3(), UnitY3_; }
    float UnitZ() const { return Refresh3(), UnitZ_; }

    // Angle in radians between the directions of the two vectors; 0 when undefined.
    float AngleTo(const TVector& v) const;
    // dest (or this) := this x v; returns dest.
    TVector& Cross(const TVector& v, TVector* dest = nullptr);
    // dest (or this) := this - v in x, y and z; returns dest.
    TVector& Difference(const TVector& v, TVector* dest = nullptr);
    // dest (or this) := this / Length3 unless the length is zero (dest then unchanged).
    TVector& Normalize(TVector* dest = nullptr);

    float Z = 0, W = 0;

protected:
    void Invalidate() override {
        T2DVector::Invalidate();
        Valid3 = false;
    }

private:
    void Refresh3() const;
    mutable float Length3_ = 0, UnitX3_ = 0, UnitY3_ = 0, UnitZ_ = 0;
    mutable bool Valid3 = false;
};

class T2DLine {
public:
    void SetX1(float v) { X1 = v, Valid = false; }
    void SetX2(float v) { X2 = v, Valid = false; }
    void SetY1(float v) { Y1 = v, Valid = false; }
    void SetY2(float v) { Y2 = v, Valid = false; }
    void Set(float x1, float y1, float x2, float y2) {
        X1 = x1, Y1 = y1, X2 = x2, Y2 = y2;
        Valid = false;
    }

    float Length() const { return Refresh(), Length_; }
    // Distance of p from the infinite line, positive on the normal side; +inf for a point line.
    float SignedDistance(const T2DVector& p) const;
    // 0 at the start, 1 at the end; 1 000 000 for a point line.
    float Param(const T2DVector& p) const;
    // Distance to the segment: to an end outside it, signed inside it.
    float SegmentDistance(const T2DVector& p) const;

    float X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;

private:
    void Refresh() const;
    mutable float Length_ = 0, NormalX = 0, NormalY = 0, DirX = 0, DirY = 0;
    mutable bool Valid = false;
};

class TMatrix {
public:
    TMatrix() { Reset(); }

    void Reset();
    void Assign(const TMatrix& m) { *this = m; }
    double Get(int row, int col) const { return M[row][col]; }
    void Set(int row, int col, double v) { M[row][col] = v; }

    // dest := M . v (all four components); returns dest.
    TVector& Transform(const TVector& v, TVector& dest) const;
    // dest (or this) := this x m.
    TMatrix& Multiply(const TMatrix& m, TMatrix* dest = nullptr);
    void SetPerspective(const TVector& v);
    void MakeTranslation(const TVector& v) { MakeTranslation(v.X, v.Y, v.Z); }
    void MakeTranslation(double x, double y, double z);
    void MakeScale(double x, double y, double z);
    void MakeRotationX(double a);
    void MakeRotationY(double a);
    void MakeRotationZ(double a);
    void LookAt(const TVector& eye, const TVector& target, const TVector& up);
    // Homogeneous projection; returns w'.
    double ProjectToVector(const TVector& v, TVector& dest) const;
    // Projection to integer screen coordinates limited to 0..4095; sets PointClipped.
    double ProjectToPoint(double x, double y, double z, double w, int32_t& px, int32_t& py) const;

    double M[4][4];
};

// Identity, translation or box-to-box mapping.
class TTransformation {
public:
    TTransformation() = default;
    // Box mapping (kind 7).
    TTransformation(const TVector& sourceOrigin, const TVector& sourceSize, const TVector& targetOrigin,
                    const TVector& targetSize);

    TMatrix& Matrix();
    // Transforms v into dest (v itself when dest is none); box mappings also change v.
    TVector& Apply(TVector& v, TVector* dest = nullptr);

    std::unique_ptr<TMatrix> Matrix_;
    TVector Offset;
    TVector TargetOrigin;
    uint8_t Kind = 0; // 0 identity, 1 translation, 7 box mapping, other: general matrix
};

// Limits X and Y to 0..4095 (NaN becomes 0); sets PointClipped when it changed anything.
void ClipToScreen(T2DVector& v);

// Process-wide constants.
const TVector& XAxis();
const TVector& YAxis();
const TVector& ZAxis();
const T2DVector& Centre2047();

} // namespace corva
