#include "plugins/common/DacPoints.h"

#include <algorithm>

namespace corva::dacs {

TDacPoint ToDacPoint(const TDriverPoint& p, bool invertBlanking) {
    TDacPoint d;
    // Fields of the packed record are copied before use: they may be misaligned.
    const uint16_t x = p.X, y = p.Y;
    d.X = x > 4095 ? 4095 : x;
    d.Y = y > 4095 ? 4095 : y;
    const bool on = p.Intensity != 0;
    if (on) {
        d.R = p.R;
        d.G = p.G;
        d.B = p.B;
    }
    d.I = invertBlanking ? uint8_t(255 - p.Intensity) : p.Intensity;
    return d;
}

size_t ExpandedLength(const TDriverPoint* points, size_t count) {
    size_t n = 0;
    for (size_t i = 0; i < count; ++i)
        n += size_t(points[i].Repeat) + 1;
    return n;
}

size_t FitFrame(const TDriverPoint* points, size_t count, TDacPoint* out, size_t maxOut,
                bool invertBlanking) {
    if (!points || count == 0 || maxOut == 0) return 0;
    const size_t total = ExpandedLength(points, count);
    if (total <= maxOut) {
        size_t k = 0;
        for (size_t i = 0; i < count; ++i) {
            const TDacPoint d = ToDacPoint(points[i], invertBlanking);
            for (unsigned r = 0; r <= points[i].Repeat; ++r)
                out[k++] = d;
        }
        return k;
    }
    // Output k takes the expanded point at round(k * (total - 1) / (maxOut - 1)); walking the
    // source once keeps this linear. A blanked point that falls between two outputs blanks the
    // later one: skipping it would draw a lit line across a blanked jump.
    size_t src = 0;                       // index into points
    size_t srcEnd = points[0].Repeat + 1; // expanded index just past points[src]
    for (size_t k = 0; k < maxOut; ++k) {
        const size_t want =
            maxOut == 1 ? 0 : size_t((uint64_t(k) * (total - 1) + (maxOut - 1) / 2) / (maxOut - 1));
        bool blankPassed = false;
        while (want >= srcEnd && src + 1 < count) {
            ++src;
            srcEnd += size_t(points[src].Repeat) + 1;
            blankPassed = blankPassed || points[src].Intensity == 0;
        }
        TDriverPoint p = points[src];
        if (blankPassed) p.Intensity = 0;
        out[k] = ToDacPoint(p, invertBlanking);
    }
    return maxOut;
}

} // namespace corva::dacs
