// Text and tracing: building the 256-glyph framelist of a TrueType font (DejaVu Sans) against
// copying the same number of points, and tracing a 2000 x 2000 picture against one plain pass over
// its bytes.
// bench-libs: corva_editor corva_core
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/Frame.h"
#include "editor/FontAnim.h"
#include "editor/Trace.h"

using namespace corva;

namespace {

// The path comes from FindFontFile given only the family name; both glyph benchmarks skip with an
// error when BuildFromFontFile fails on it.
std::string DejaVuSans() {
    TOutlineFont f;
    f.Name = "DejaVu Sans";
    return FindFontFile(f);
}

// Takes only the first Count points of each frame, so spare room in a frame's Points is left out;
// the total is the point count both glyph benchmarks report.
std::vector<TFramePoint> GlyphPoints(TFontAnim& glyphs) {
    std::vector<TFramePoint> all;
    for (int32_t i = 0; i < glyphs.GetFrameCount(); ++i) {
        TFrameObj* f = glyphs.GetFrame(i);
        all.insert(all.end(), f->Points.begin(), f->Points.begin() + f->Count);
    }
    return all;
}

// Baseline: the glyph list is built once, outside the timed loop, and only one memcpy of all its
// points is timed; DoNotOptimize and ClobberMemory keep the copy from being dropped.
void BM_CopyGlyphListPoints(benchmark::State& state) {
    TFontAnim glyphs;
    if (!BuildFromFontFile(DejaVuSans(), 48, glyphs, true)) {
        state.SkipWithError("no DejaVu Sans");
        return;
    }
    const std::vector<TFramePoint> points = GlyphPoints(glyphs);
    std::vector<TFramePoint> copy(points.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), points.data(), points.size() * sizeof(TFramePoint));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["points"] = double(points.size());
}

// Each iteration builds a fresh list from the file; collecting its points is paused, so only the
// build is timed, and points keeps the last iteration's count.
void BM_BuildTrueTypeGlyphList256(benchmark::State& state) {
    const std::string file = DejaVuSans();
    size_t points = 0;
    for (auto _ : state) {
        TFontAnim glyphs;
        if (!BuildFromFontFile(file, 48, glyphs, true)) {
            state.SkipWithError("no DejaVu Sans");
            return;
        }
        benchmark::DoNotOptimize(glyphs.GetFrameCount());
        state.PauseTiming();
        points = GlyphPoints(glyphs).size();
        state.ResumeTiming();
    }
    state.counters["points"] = double(points);
}

// A disc with a dark ring and a row of dark spots on black: edges of every direction, about 12 000
// outline points, within what a trace keeps.
const std::vector<uint8_t>& Picture2000() {
    // Built once, on first use, and shared by both picture benchmarks, so drawing it never falls
    // inside a timed loop.
    static const std::vector<uint8_t> rgb = [] {
        const int n = 2000;
        std::vector<uint8_t> b(size_t(n) * n * 3, 0);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const double r = std::hypot(x - 1000, y - 1000);
                // Lit inside radius 800 except the ring 400 < r < 500; for example, pixel (1000,
                // 1450) has r = 450 and stays black.
                const bool disc = r < 800 && !(r > 400 && r < 500);
                // Spots of radius 40 centred at x = 100, 300, ..., on row 1000; for example, (300,
                // 1000) gives (300 % 200) - 100 = 0, a spot centre.
                const bool spot = y > 900 && y < 1100 && std::hypot((x % 200) - 100, y - 1000) < 40;
                if (disc && !spot) std::memset(&b[(size_t(y) * n + size_t(x)) * 3], 200, 3);
            }
        return b;
    }();
    return rgb;
}

// Baseline: one sum over the same 2000 * 2000 * 3 = 12 000 000 bytes the trace reads.
void BM_PassOverPictureBytes(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Picture2000();
    for (auto _ : state) {
        uint64_t sum = 0;
        for (uint8_t v : rgb)
            sum += v;
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(rgb.size()));
}

void BM_Trace2000x2000(benchmark::State& state) {
    const std::vector<uint8_t>& rgb = Picture2000();
    TFrameObj frame;
    bool traced = false;
    // The frame is reused across iterations, so the counters report only the last call's result
    // and point count.
    for (auto _ : state)
        traced = TraceBitmap(2000, 2000, rgb.data(), 10, frame);
    state.counters["traced"] = traced ? 1 : 0;
    state.counters["points"] = double(frame.Count);
}

} // namespace

BENCHMARK(BM_CopyGlyphListPoints);
// The slower runs report in milliseconds; the copy baseline keeps the default unit.
BENCHMARK(BM_BuildTrueTypeGlyphList256)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassOverPictureBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Trace2000x2000)->Unit(benchmark::kMillisecond);
