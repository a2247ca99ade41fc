/*
 * Gives CopyFrame its default: it copies the used records into dest, grows dest with a spare
 * record as Grow does, and zeroes dest's old records past the new count.
 */
#include "core/FrameSource.h"

#include <algorithm>

#include "core/Frame.h"

namespace corva {

bool IFrameSource::CopyFrame(int index, TFrameObj& dest) {
    TFrameObj* f = GetFrame(index);
    if (!f || !f->EnsureLoaded()) return false;
    const int32_t n = f->Count;
    if (dest.Capacity() < n + 1) dest.Points.resize(size_t(n) + TFrameObj::GrowBy);
    std::copy(f->Points.begin(), f->Points.begin() + n, dest.Points.begin());
    if (dest.Count > n) std::fill(dest.Points.begin() + n, dest.Points.begin() + dest.Count, TFramePoint{});
    dest.Count = n;
    return true;
}

} // namespace corva
