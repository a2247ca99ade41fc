// Fixtures of the live player tests: small framelists whose frames say which frame they are.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>

#include "core/Anim.h"
#include "core/Frame.h"
#include "tests/core/TestSupport.h"

namespace corva::test {

// A framelist of `frames` frames; frame i is a white line from x 1000 to x 1000 + 100 * (i + 1).
inline std::string WriteNumberedFramelist(const ScratchDir& dir, const std::string& name, int frames) {
    TAnim anim;
    for (int i = 0; i < frames; ++i) {
        TFrameObj* f = anim.AddFrame();
        f->AddColorPoint(0, 0, 1000, 2048, 2048, 0, 0, 0);
        f->AddColorPoint(1, 0, float(1000 + 100 * (i + 1)), 2048, 2048, 255, 255, 255);
    }
    const std::string path = dir / name;
    EXPECT_TRUE(anim.SaveToFile(path).Ok);
    return path;
}

// Which frame of a numbered framelist f is (-1 when none).
inline int FrameNumber(TFrameObj* f) {
    // Sources render frames with blanked moves from and to the middle; the lit end tells.
    if (!f) return -1;
    float right = 0;
    for (int32_t k = 0; k < f->GetCount(); ++k) {
        const float x = f->GetPoint(k)->X; // a copy: the packed record's float is unaligned
        if (f->GetPoint(k)->Status != 0) right = std::max(right, x);
    }
    return int(std::lround((right - 1000) / 100)) - 1;
}

} // namespace corva::test
