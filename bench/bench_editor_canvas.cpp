// The editor canvas: one redraw of a scene of 1000 objects through the canvas interface (a
// recording canvas, so the figure is the model's share of a repaint) against copying the scene's
// output frame, the least any view of the frame must do.
// bench-libs: corva_editor corva_core
#include <benchmark/benchmark.h>

#include "core/Settings.h"
#include "editor/EditorController.h"
#include "editor/EditorProg.h"

using namespace corva;

namespace {

struct Fixture {
    Fixture() {
        Settings().noreturn = false;
        editor.SetTempFolder("/tmp");
        editor.InsertScenes(0, 1);
        scene = editor.CurrentScene();
        for (int i = 0; i < 1000; ++i) {
            const float x = float(100 + (i % 40) * 95), y = float(100 + (i / 40) * 150);
            std::unique_ptr<TGRObj> o;
            switch (i % 4) {
            case 0:
                o = std::make_unique<TGRLine>(x, y, x + 80, y + 60, Rgb(255, 0, 0));
                break;
            case 1:
                o = std::make_unique<TGRRect>(x, y, 80, 100, Rgb(0, 255, 0));
                break;
            case 2:
                o = std::make_unique<TGREllipse>(x + 40, y + 50, 40, 50, Rgb(0, 0, 255));
                break;
            default:
                o = std::make_unique<TGRBeam>(x, y, Rgb(255, 255, 0));
            }
            TGRObj* added = scene->AddObject(std::move(o), false);
            added->Layer = &editor.Layers[0];
            added->BuildOutput();
        }
        editor.Controller->SetClientSize(800, 800);
    }
    TEditorProg editor;
    TGRScene* scene = nullptr;
};

void BM_CopyOutputFrame(benchmark::State& state) {
    Fixture f;
    TFrameObj copy;
    for (auto _ : state) {
        f.scene->CopyOutput(copy);
        benchmark::DoNotOptimize(copy.Points.data());
    }
    state.counters["points"] = double(copy.Count);
}

void BM_RedrawCanvas1000Objects(benchmark::State& state) {
    Fixture f;
    TRecordingCanvas canvas;
    for (auto _ : state) {
        canvas.Calls.clear();
        f.editor.Controller->Paint(canvas);
        benchmark::DoNotOptimize(canvas.Calls.data());
    }
    state.counters["calls"] = double(canvas.Calls.size());
}

} // namespace

BENCHMARK(BM_CopyOutputFrame);
BENCHMARK(BM_RedrawCanvas1000Objects);
