// Small stand-ins for the show tests: a framesource of numbered frames and a font of one-point
// letters.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/Frame.h"
#include "core/FrameSource.h"
#include "show/Scene.h"

namespace corva::test {

// Frame i has `points` points whose x is 100 * i + point index (so a test can tell frames apart).
class TFakeSource : public IFrameSource {
public:
    explicit TFakeSource(int frames, int points = 1) {
        for (int i = 0; i < frames; ++i)
            Add(points, float(100 * i));
    }
    TFrameObj* Add(int points, float x0, uint8_t status = 1) {
        auto f = std::make_unique<TFrameObj>();
        for (int k = 0; k < points; ++k)
            f->AddColorPoint(status, 0, x0 + float(k), 2048, 2048, 255, 0, 0);
        Frames.push_back(std::move(f));
        return Frames.back().get();
    }
    TFrameObj* GetFrame(int index) override {
        return index >= 0 && index < int(Frames.size()) ? Frames[size_t(index)].get() : nullptr;
    }
    int GetFrameCount() override { return int(Frames.size()); }
    std::string GetFileName() const override { return "fake.flx"; }
    TAnim* GetFramelist() override { return nullptr; }
    // The frame's index, from its first point.
    static int IndexOf(TFrameObj* f) { return f ? int(f->GetPoint(0)->X) / 100 : -1; }

    std::vector<std::unique_ptr<TFrameObj>> Frames;
};

// Letters 'A'..'Z' have a one-point glyph, width 100 and gap 10 (quarter units); a blank has
// width 50 and no glyph; other characters have nothing.
class TFakeFont : public IGlyphSource {
public:
    TFrameObj* GlyphFrame(char32_t c) override {
        if (c < U'A' || c > U'Z') return nullptr;
        auto& f = Glyphs[c];
        if (!f) {
            f = std::make_unique<TFrameObj>();
            f->AddColorPoint(1, 0, 0, 2048, 2048, 255, 255, 255);
        }
        return f.get();
    }
    int32_t GlyphWidth(char32_t c) override { return c >= U'A' && c <= U'Z' ? 100 : c == U' ' ? 50 : 0; }
    int32_t GlyphGap(char32_t c) override { return c >= U'A' && c <= U'Z' ? 10 : 0; }

    std::map<char32_t, std::unique_ptr<TFrameObj>> Glyphs;
};

} // namespace corva::test
