// Shared by the framelist fuzz targets: the input is read as the bytes of a framelist file (the
// reader the files go through too), and every frame and point is touched so that lazy loading
// runs too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Anim.h"

namespace corva::fuzz {

// Loads the framelist from the bytes of a file named name and reads every point of every frame.
inline void LoadAndTouch(const uint8_t* data, size_t size, const std::string& name) {
    TAnim anim;
    if (!anim.LoadFromBytes(std::vector<uint8_t>(data, data + size), name)) return;
    volatile float sink = 0;
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i) {
        TFrameObj* f = anim.GetFrame(i);
        if (!f) __builtin_trap();
        const int32_t n = f->GetCount();
        for (int32_t k = 0; k < n; ++k) {
            const TFramePoint* p = f->GetPoint(k);
            if (!p) __builtin_trap(); // a loaded frame hands out every point below its count
            sink = sink + p->X + p->Y + p->Z + p->R + p->Status + p->Repeat;
        }
        if (f->GetPoint(n) != nullptr) __builtin_trap();
    }
    (void)sink;
}

} // namespace corva::fuzz
