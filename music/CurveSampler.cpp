/*
 * Reduces a waveform to one minimum/maximum column per screen pixel, and scales a sample to a
 * vertical pixel offset for drawing.
 */
#include "music/CurveSampler.h"

#include <algorithm>

namespace corva {

std::vector<TCurveColumn> SampleCurve(const TWaveform& curve, int32_t zoomFactor, int64_t x0, int64_t x1) {
    std::vector<TCurveColumn> out;
    // A zoom factor below 1 is treated as 1.
    const int64_t z = std::max(zoomFactor, 1);
    const int64_t filled = curve.SampleCount();
    x0 = std::max<int64_t>(x0, 0);
    if (x1 > x0) out.reserve(size_t(std::min<int64_t>(x1 - x0, 1 << 16)));
    for (int64_t x = x0; x < x1; ++x) {
        // Pixel x covers samples x*z/4 up to (x+1)*z/4, so zoom 4 is one sample per pixel; with z
        // = 2, pixel 1 covers sample 0 again, because a column always holds at least one sample.
        const int64_t from = x * z / 4;
        // Stops at the first pixel past the filled samples, so fewer than x1 - x0 columns may come
        // back.
        if (from >= filled) break;
        const int64_t to = std::min(std::max((x + 1) * z / 4, from + 1), filled);
        TCurveColumn c{x, curve.Sample(int32_t(from)), curve.Sample(int32_t(from))};
        for (int64_t t = from + 1; t < to; ++t) {
            const int8_t v = curve.Sample(int32_t(t));
            c.Min = std::min(c.Min, v);
            c.Max = std::max(c.Max, v);
        }
        out.push_back(c);
    }
    return out;
}

int32_t CurveOffset(int8_t sample, uint8_t maxAmplitude, int32_t halfHeight) {
    if (maxAmplitude == 0) return 0;
    // Negated because screen y grows downward: with half height 50 and amplitude 100, a sample of
    // 40 gives -20.
    return -int32_t(int64_t(sample) * halfHeight / maxAmplitude);
}

} // namespace corva
