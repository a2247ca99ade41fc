// The song's amplitude curve as the timeline ruler draws it: the smallest and largest sample under
// each pixel column, so that a zoomed-out ruler shows the song's peaks rather than whichever
// sample a column happens to land on.
//
// Threads: the user-interface thread, while the acquisition may still be filling the curve (the
// columns beyond the filled samples come back empty).
#pragma once

#include <cstdint>
#include <vector>

#include "music/Waveform.h"

namespace corva {

struct TCurveColumn {
    int64_t X = 0;
    int8_t Min = 0, Max = 0;
    bool operator==(const TCurveColumn&) const = default;
};

// The columns of pixels x0 up to x1 (exclusive) at zoom factor zoomFactor (a pixel spans
// zoomFactor / 4 ticks, as TTimeline::PixelToTime counts). A column that spans less than one tick
// takes the tick it starts in; columns with no filled sample are left out.
std::vector<TCurveColumn> SampleCurve(const TWaveform& curve, int32_t zoomFactor, int64_t x0, int64_t x1);

// The offset from the ruler's middle line of a sample, scaled so that the curve's largest
// amplitude reaches halfHeight (up is negative, as on screen).
int32_t CurveOffset(int8_t sample, uint8_t maxAmplitude, int32_t halfHeight);

} // namespace corva
