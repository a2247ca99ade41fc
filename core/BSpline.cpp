/*
 * A cubic B-spline built from control points that are numbered from 1. Any change to the points
 * clears Built. The next vertex query or Value call then rebuilds the vertex array, which copies
 * the points into slots 1..n and adds a mirrored vertex at each end. Value maps t in 0..1 onto the
 * vertices and blends the nearby ones with the uniform cubic B-spline weights.
 */
#include "core/BSpline.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

namespace corva {

// Throws std::out_of_range, with a message naming the operation and the bad index.
void TBSpline::OutOfBounds(const char* op, int32_t index) {
    throw std::out_of_range(std::string("List index out of bounds in TBSpline.") + op + ". (" +
                            std::to_string(index) + ").");
}

void TBSpline::Clear() {
    Points.clear();
    Points.shrink_to_fit();
    Vertices.clear();
    Vertices.shrink_to_fit();
    NumberOfVertices_ = 0;
    Capacity_ = 0;
    Built = false;
}

bool TBSpline::AddPoint(float x, float y) {
    // Once MaxPoints is reached, the point is refused with false and nothing changes.
    if (NumberOfPoints() >= MaxPoints) return false;
    // Storage grows in fixed GrowBy steps, reserved ahead of the push.
    if (NumberOfPoints() == Capacity_) {
        Capacity_ += GrowBy;
        Points.reserve(size_t(Capacity_));
    }
    Points.push_back({x, y});
    Built = false;
    return true;
}

TSplinePoint TBSpline::FGetPoint(int32_t index) const {
    // Points are numbered 1..n, so index 0 throws.
    if (index < 1 || index > NumberOfPoints()) OutOfBounds("FGetPoint", index);
    return Points[size_t(index - 1)];
}

void TBSpline::FSetPoint(int32_t index, float x, float y) {
    if (index < 1 || index > NumberOfPoints()) OutOfBounds("FSetPoint", index);
    Points[size_t(index - 1)] = {x, y};
    Built = false;
}

TSplinePoint TBSpline::FGetVertex(int32_t index) {
    if (!Built) Rebuild();
    // The valid indices are 0..n+1, which includes the two mirrored end vertices.
    if (NumberOfVertices_ == 0 || index < 0 || index > NumberOfVertices_ + 1)
        OutOfBounds("FGetVertex", index);
    return Vertices[size_t(index)];
}

int32_t TBSpline::NumberOfVertices() {
    if (!Built) Rebuild();
    return NumberOfVertices_;
}

void TBSpline::Rebuild() {
    Vertices.clear();
    NumberOfVertices_ = 0;
    Built = true;
    const int32_t n = NumberOfPoints();
    // With fewer than two points there are no vertices, and Value returns a default point.
    if (n < 2) return;
    Vertices.resize(size_t(n) + 2);
    for (int32_t i = 1; i <= n; ++i)
        Vertices[size_t(i)] = Points[size_t(i - 1)];
    NumberOfVertices_ = n;
    // Mirroring V0 = 2·V1 − V2 makes the curve start exactly at the first point. At u = 1 the
    // weights are 1/6, 2/3 and 1/6, and 1/6·(2V1 − V2) + 2/3·V1 + 1/6·V2 = V1. The same reasoning
    // at the far end makes the curve stop exactly on the last point.
    Vertices[0] = {2 * Vertices[1].X - Vertices[2].X, 2 * Vertices[1].Y - Vertices[2].Y};
    Vertices[size_t(n) + 1] = {2 * Vertices[size_t(n)].X - Vertices[size_t(n) - 1].X,
                               2 * Vertices[size_t(n)].Y - Vertices[size_t(n) - 1].Y};
}

TSplinePoint TBSpline::Value(double t) {
    if (!Built) Rebuild();
    return ValueBuilt(t);
}

TSplinePoint TBSpline::ValueBuilt(double t) const {
    TSplinePoint r;
    const int32_t n = NumberOfVertices_;
    // A non-finite t, or a spline that is not built, gives the default-constructed point.
    if (!Built || n < 2 || !std::isfinite(t)) return r;
    // u runs from 1 at t = 0 to n at t = 1. For example, with n = 5 and t = 0.5, u is 3.
    const float u = static_cast<float>(t * (n - 1) + 1);
    double j = std::trunc(double(u) - 1);
    if (j < 0) j = 0;
    // Far outside 0..1 no vertex lies within reach.
    if (j > n + 1) return r;
    const int32_t j0 = static_cast<int32_t>(j);
    double x = 0, y = 0;
    // Only vertices closer than 2 to u get a weight: 2/3 − d² + d³/2 below a distance of 1, and (2
    // − d)³/6 from 1 to 2. With u = 3, j0 is 2, and vertices 2, 3 and 4 get 1/6, 2/3 and 1/6,
    // while vertex 5, at distance 2, is skipped.
    for (int32_t i = std::min(j0, n + 1); i <= j0 + 3; ++i) {
        if (i < 0 || i > n + 1) continue;
        const double d = std::fabs(double(i) - double(u));
        if (d >= 2) continue;
        const double w = d < 1 ? 2.0 / 3.0 - d * d + d * d * d / 2 : (2 - d) * (2 - d) * (2 - d) / 6;
        x += w * Vertices[size_t(i)].X;
        y += w * Vertices[size_t(i)].Y;
    }
    r.X = static_cast<float>(x);
    r.Y = static_cast<float>(y);
    return r;
}

} // namespace corva
