// Planar uniform cubic B-spline through a list of control points.
//
// The editor's B-spline objects keep their shape in one and sample it; effects keep their easing
// curve in one and read it by parameter. The vertex list is rebuilt lazily, once after any number
// of point changes. Not shared between threads while it changes: a curve that several threads read
// must be built first (any read of a vertex builds it), after which reads change nothing.
#pragma once

#include <cstdint>
#include <vector>

namespace corva {

struct TSplinePoint {
    float X = 0, Y = 0;
};

class TBSpline {
public:
    // Room grows in steps of this many points.
    static constexpr int32_t GrowBy = 25;
    // 327 steps of 25.
    static constexpr int32_t MaxPoints = 8175;

    TBSpline() = default;
    virtual ~TBSpline() = default;
    TBSpline(const TBSpline&) = default;
    TBSpline& operator=(const TBSpline&) = default;

    // Drops all points, the vertex list and the room held.
    void Clear();
    // Appends a point; false (and nothing changes) once the curve holds MaxPoints points.
    bool AddPoint(float x, float y);
    // Control points are numbered 1..NumberOfPoints. A bad index throws std::out_of_range with
    // "List index out of bounds in TBSpline.FGetPoint. (i).".
    TSplinePoint FGetPoint(int32_t index) const;
    void FSetPoint(int32_t index, float x, float y);
    // Vertices are numbered 0..NumberOfVertices + 1 (the two ends are reflections).
    TSplinePoint FGetVertex(int32_t index);

    int32_t NumberOfPoints() const { return static_cast<int32_t>(Points.size()); }
    int32_t NumberOfVertices();
    int32_t Capacity() const { return Capacity_; }
    bool IsBuilt() const { return Built; }

    // The curve point at parameter t (0 = first control point, 1 = last); (0, 0) with fewer than
    // two points.
    TSplinePoint Value(double t);
    // As Value, on a curve that is already built (for readers on several threads); (0, 0) when
    // the curve is not built.
    TSplinePoint ValueBuilt(double t) const;

private:
    void Rebuild();
    [[noreturn]] static void OutOfBounds(const char* op, int32_t index);

    std::vector<TSplinePoint> Points;
    std::vector<TSplinePoint> Vertices;
    int32_t NumberOfVertices_ = 0;
    int32_t Capacity_ = 0;
    bool Built = false;
};

} // namespace corva
