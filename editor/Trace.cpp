#include "editor/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "core/Frame.h"

namespace corva {

namespace {

struct TracePoint {
    int32_t X, Y;
    uint8_t Mark; // 1 ordinary, 0 break, 2 corner
};

constexpr int kCut = 5;          // pixels in x or y
constexpr int kShortestPiece = 20; // last index - first index must exceed this
constexpr double kBreak = 15;    // pixels
constexpr size_t kMinPoints = 10, kMaxPoints = 20000;
constexpr double kReversal = -0.99;

// Edge map of the smoothed picture: 255 where a pixel above the threshold touches one at or
// below it. The two outermost rows and columns never hold an edge. Returns the number of edges.
size_t FindEdges(const std::vector<uint8_t>& smooth, size_t w, size_t h, int threshold, std::vector<uint8_t>& edge) {
    std::fill(edge.begin(), edge.end(), 0);
    size_t count = 0;
    if (w < 5 || h < 5) return 0;
    for (size_t y = 2; y + 2 < h; ++y) {
        for (size_t x = 2; x + 2 < w; ++x) {
            const size_t i = y * w + x;
            if (smooth[i] <= threshold) continue;
            bool touches = false;
            for (int dy = -1; dy <= 1 && !touches; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if ((dx || dy) && smooth[size_t(ptrdiff_t(i) + dy * ptrdiff_t(w) + dx)] <= threshold) {
                        touches = true;
                        break;
                    }
            if (touches) {
                edge[i] = 255;
                ++count;
            }
        }
    }
    return count;
}

} // namespace

bool TraceBitmap(int32_t width, int32_t height, const uint8_t* rgb, int threshold, TFrameObj& frame) {
    if (width <= 0 || height <= 0 || !rgb) return false;
    const size_t w = size_t(width), h = size_t(height), n = w * h;

    // Grey, then a 3 x 3 binomial smoothing; the outermost rows and columns stay 0.
    std::vector<uint8_t> grey(n), smooth(n, 0), edge(n, 0);
    for (size_t i = 0; i < n; ++i) grey[i] = uint8_t((rgb[3 * i] + rgb[3 * i + 1] + rgb[3 * i + 2]) / 3);
    for (size_t y = 1; y + 1 < h; ++y) {
        for (size_t x = 1; x + 1 < w; ++x) {
            const uint8_t* r0 = &grey[(y - 1) * w + x];
            const uint8_t* r1 = &grey[y * w + x];
            const uint8_t* r2 = &grey[(y + 1) * w + x];
            const int v = 4 * r1[0] + 2 * (r0[0] + r1[1] + r2[0] + r1[-1]) + (r0[1] + r0[-1] + r2[1] + r2[-1]);
            smooth[y * w + x] = uint8_t(v / 16);
        }
    }
    std::vector<uint8_t>().swap(grey);

    // Bright areas first; with no edge at all, a dark drawing on light paper.
    if (FindEdges(smooth, w, h, threshold, edge) == 0) {
        for (size_t y = 1; y + 1 < h; ++y)
            for (size_t x = 1; x + 1 < w; ++x) smooth[y * w + x] = uint8_t(255 - smooth[y * w + x]);
        if (FindEdges(smooth, w, h, threshold, edge) == 0) return false;
    }
    std::vector<uint8_t>().swap(smooth);

    // Chains: from the first edge pixel in scan order, follow untaken neighbours. Pixels before a
    // chain's start are all taken already, so the scan goes on from there instead of the top.
    static const int dirs[8][2] = {{1, 0}, {0, 1}, {1, 1}, {0, -1}, {1, -1}, {-1, 0}, {-1, 1}, {-1, -1}};
    std::vector<TracePoint> chain;
    for (size_t start = 0; start < n; ++start) {
        if (!edge[start]) continue;
        size_t cur = start;
        for (;;) {
            edge[cur] = 0;
            chain.push_back({int32_t(cur % w), int32_t(cur / w), 1});
            bool moved = false;
            for (const auto& d : dirs) {
                // Edge pixels lie at least two pixels inside the picture, so every neighbour exists.
                const size_t next = size_t(ptrdiff_t(cur) + d[1] * ptrdiff_t(w) + d[0]);
                if (edge[next]) {
                    cur = next;
                    moved = true;
                    break;
                }
            }
            if (!moved) break;
        }
    }
    std::vector<uint8_t>().swap(edge);
    if (chain.empty()) return false;

    // Cut where the chain jumps; keep pieces of 22 points or more.
    std::vector<TracePoint> pts;
    size_t first = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
        const bool last = i + 1 == chain.size();
        const bool cut = last || std::abs(chain[i].X - chain[i + 1].X) > kCut || std::abs(chain[i].Y - chain[i + 1].Y) > kCut;
        if (!cut) continue;
        if (i - first > size_t(kShortestPiece)) {
            pts.insert(pts.end(), chain.begin() + ptrdiff_t(first), chain.begin() + ptrdiff_t(i) + 1);
            if (pts.size() > kMaxPoints) return false;
        }
        first = i;
    }
    if (pts.size() < kMinPoints || pts.size() > kMaxPoints) return false;

    // Breaks where the beam must jump.
    auto far = [](const TracePoint& a, const TracePoint& b) { return std::hypot(a.X - b.X, a.Y - b.Y) > kBreak; };
    for (size_t i = 0; i < pts.size(); ++i)
        if ((i > 0 && far(pts[i], pts[i - 1])) || (i + 1 < pts.size() && far(pts[i], pts[i + 1]))) pts[i].Mark = 0;

    // Thinning: every step-th point, and every point next to a break or corner.
    const size_t step = std::max<size_t>(3, std::max(w, h) / 50);
    std::vector<TracePoint> thin;
    auto markAt = [&](size_t i) { return i < pts.size() ? pts[i].Mark : uint8_t(1); };
    for (size_t i = 0; i < pts.size(); ++i) {
        const size_t number = i + 1;
        const bool special = (i > 0 && markAt(i - 1) != 1) || markAt(i) != 1 || markAt(i + 1) != 1;
        if (number % step == 0 || special) thin.push_back(pts[i]);
    }

    // Reversals: where the outline turns back on itself, hold the tip.
    // Windows of five points end with the one whose last point is the second-to-last.
    for (size_t j = 0; j + 6 <= thin.size(); ++j) {
        const TracePoint &p0 = thin[j], &p1 = thin[j + 1], &p2 = thin[j + 2], &p3 = thin[j + 3], &p4 = thin[j + 4];
        const double ux = (p1.X - p0.X) + (p2.X - p0.X), uy = (p1.Y - p0.Y) + (p2.Y - p0.Y);
        const double vx = (p3.X - p2.X) + (p4.X - p2.X), vy = (p3.Y - p2.Y) + (p4.Y - p2.Y);
        const double lu = std::hypot(ux, uy), lv = std::hypot(vx, vy);
        if (lu == 0 || lv == 0) continue;
        if ((ux * vx + uy * vy) / (lu * lv) > kReversal) continue;
        if (p0.Mark == 0 || p1.Mark == 0 || p2.Mark == 0 || p3.Mark == 0 || p4.Mark == 0) continue;
        if (p1.Mark == 2 || p3.Mark == 2) continue;
        thin[j + 2].Mark = 2;
    }

    // Output in frame units.
    frame.Clear();
    const double sx = 4096.0 / double(w), sy = 4096.0 / double(h);
    for (const TracePoint& p : thin) {
        const float x = float(std::nearbyint(p.X * sx)), y = float(std::nearbyint(p.Y * sy));
        const int times = p.Mark == 1 ? 1 : p.Mark == 0 ? 5 : 3;
        for (int k = 0; k < times; ++k) {
            if (p.Mark == 0) frame.AddColorPoint(0, 0, x, y, 2048, 0, 0, 0);
            else frame.AddColorPoint(1, 0, x, y, 2048, 255, 255, 255);
        }
    }
    return true;
}

} // namespace corva
