// Editor output: rendering a scene of 1000 objects into its frame against copying a frame of the
// same size, and building the output of a 10 000-point polyline against copying its points.
// bench-libs: corva_editor corva_core
#include <benchmark/benchmark.h>

#include "core/Settings.h"
#include "editor/EditorProg.h"

using namespace corva;

namespace {

// Builds 1000 objects on a 40-column grid, alternating beams (even i) and lines (odd i), each on
// layer 0 with its output built. For example, i = 41 gives x = 195, y = 250 and a line. It sets
// the global noreturn setting to false first, which also holds for every later benchmark.
std::unique_ptr<TGRScene> MakeScene(TEditorProg& editor) {
    Settings().noreturn = false;
    auto scene = std::make_unique<TGRScene>(&editor);
    for (int i = 0; i < 1000; ++i) {
        const float x = float(100 + (i % 40) * 95), y = float(100 + (i / 40) * 150);
        TGRObj* o =
            i % 2 ? scene->AddObject(std::make_unique<TGRLine>(x, y, x + 80, y + 60, Rgb(255, 0, 0)), false)
                  : scene->AddObject(std::make_unique<TGRBeam>(x, y, Rgb(0, 255, 0)), false);
        o->Layer = &editor.Layers[0];
        o->BuildOutput();
    }
    return scene;
}

// Baseline: appends the rendered frame into a copy whose Count is reset to 0 each iteration, so
// each append starts from an empty frame.
void BM_CopyFrameOfSceneSize(benchmark::State& state) {
    TEditorProg editor;
    auto scene = MakeScene(editor);
    TFrameObj* rendered = scene->Render();
    TFrameObj copy;
    for (auto _ : state) {
        copy.Count = 0;
        copy.AppendFrame(*rendered, 0, 0, 0);
        benchmark::DoNotOptimize(copy.Points.data());
    }
    state.counters["points"] = double(rendered->Count);
}

void BM_RenderScene1000Objects(benchmark::State& state) {
    TEditorProg editor;
    auto scene = MakeScene(editor);
    for (auto _ : state) {
        // Invalidated on every iteration, so each GetOutput call measures a fresh render.
        scene->Invalidate();
        benchmark::DoNotOptimize(scene->GetOutput()->Count);
    }
}

// The Outline is cleared before adding points. The 10 000 points spread over 0..3999 through
// multiplication modulo 4000; for example, i = 100 gives (3700, 1100).
std::unique_ptr<TGRPolyLine> MakePolyline() {
    auto p = std::make_unique<TGRPolyLine>(0, 0, Rgb(255, 255, 255));
    p->Outline.clear();
    for (int i = 0; i < 10000; ++i)
        p->AddPoint(0, float((i * 37) % 4000), float((i * 91) % 4000), 2048);
    return p;
}

void BM_CopyPolylinePoints(benchmark::State& state) {
    auto p = MakePolyline();
    for (auto _ : state) {
        // Baseline: a plain vector copy of the same points.
        std::vector<TGRPoint> copy = p->Outline;
        benchmark::DoNotOptimize(copy.data());
    }
}

void BM_BuildOutputPolyline10000(benchmark::State& state) {
    auto p = MakePolyline();
    for (auto _ : state) {
        p->BuildOutput();
        benchmark::DoNotOptimize(p->OutputPoints.data());
    }
    // The output size is reported separately because building the output may give a different
    // count from the 10 000 input points.
    state.counters["output"] = double(p->OutputPoints.size());
}

} // namespace

BENCHMARK(BM_CopyFrameOfSceneSize);
BENCHMARK(BM_RenderScene1000Objects);
BENCHMARK(BM_CopyPolylinePoints);
BENCHMARK(BM_BuildOutputPolyline10000);
