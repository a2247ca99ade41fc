// Shared by the framelist fuzz targets: the input goes to a private temporary file, the reader
// opens it by name, and every frame and point is touched so that lazy loading runs too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/Anim.h"

namespace corva::fuzz {

// A temporary file that lives for one input.
class TTempInput {
public:
    TTempInput(const uint8_t* data, size_t size, const char* extension) {
        const char* tmp = std::getenv("TMPDIR");
        path_ =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/corva-fuzz-" + std::to_string(::getpid()) + extension;
        if (FILE* f = std::fopen(path_.c_str(), "wb")) {
            if (size > 0) std::fwrite(data, 1, size, f);
            std::fclose(f);
        }
    }
    ~TTempInput() { std::remove(path_.c_str()); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Loads the framelist and reads every point of every frame.
inline void LoadAndTouch(const std::string& path) {
    TAnim anim;
    if (!anim.LoadFromFile(path)) return;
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
