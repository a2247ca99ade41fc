// Tracing a picture into laser outlines: the edges of bright areas (or of dark drawings on light
// paper) followed into point chains, thinned, and written as white points into a frame.
#pragma once

#include <cstdint>

namespace corva {

class TFrameObj;

// Replaces the frame's points with the outline traced from a picture of width x height pixels of
// red, green, blue bytes, row by row. Returns false, leaving the frame unchanged, when the trace
// yields fewer than 10 or more than 20000 points (or the picture is empty).
bool TraceBitmap(int32_t width, int32_t height, const uint8_t* rgb, int threshold, TFrameObj& frame);

} // namespace corva
