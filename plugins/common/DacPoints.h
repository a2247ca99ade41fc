// Points as a DAC takes them: the host's driver points made safe (clamped, blanked beam dark) and
// fitted into the number of points a DAC accepts per frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "plugins/include/kvd.h"

namespace corva::dacs {

// One point in the host's coordinates: x, y in 0..4095 with y growing downwards; colour and
// intensity 0..255. A blanked point has every colour and the intensity at 0.
struct TDacPoint {
    uint16_t X = 2048, Y = 2048;
    uint8_t R = 0, G = 0, B = 0, I = 0;
    bool Lit() const { return I != 0 || R != 0 || G != 0 || B != 0; }
};

// The host's point as the DAC shall show it. Coordinates are clamped to 0..4095 (the host's
// correction may leave them outside). Intensity 0 means the beam is off whatever the colour
// says, so a blanked point never carries colour. With invertBlanking the intensity line is
// inverted for projectors whose blanking input works the other way round; colours stay dark on
// blanked points either way.
TDacPoint ToDacPoint(const TDriverPoint& p, bool invertBlanking);

// Number of points the frame makes with every point's repeats written out.
size_t ExpandedLength(const TDriverPoint* points, size_t count);

// Writes the frame into out with repeats written out. When that makes more than maxOut points the
// frame is resampled evenly over its expanded length to exactly maxOut points (the first and last
// kept) rather than cut, so the whole picture stays visible. Returns the points written; no
// allocation.
size_t FitFrame(const TDriverPoint* points, size_t count, TDacPoint* out, size_t maxOut, bool invertBlanking);

// Signed 16-bit coordinates of DACs whose y grows upwards, centre 0.
inline int16_t SignedX(uint16_t x) {
    int v = (int(x) - 2048) * 16;
    return int16_t(v > 32767 ? 32767 : v);
}
inline int16_t SignedY(uint16_t y) {
    int v = (2048 - int(y)) * 16;
    return int16_t(v > 32767 ? 32767 : v);
}

} // namespace corva::dacs
