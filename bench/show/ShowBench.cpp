// Cost of the show model on the play path: effects per point, and gathering and preparing the
// frames of one output frame for a large show. Compare each figure with the baseline of the same
// run (points without effects).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/Frame.h"
#include "core/FrameSource.h"
#include "show/Timeline.h"

namespace corva {
namespace {

class TBenchSource : public IFrameSource {
public:
    TBenchSource(int frames, int points) {
        for (int i = 0; i < frames; ++i) {
            auto f = std::make_unique<TFrameObj>();
            for (int k = 0; k < points; ++k)
                f->AddColorPoint(1, 0, float(k % 4096), float((k * 7) % 4096), 2048, uint8_t(k), 200, 50);
            Frames.push_back(std::move(f));
        }
    }
    TFrameObj* GetFrame(int i) override {
        return i >= 0 && i < int(Frames.size()) ? Frames[size_t(i)].get() : nullptr;
    }
    int GetFrameCount() override { return int(Frames.size()); }
    std::string GetFileName() const override { return "bench"; }
    TAnim* GetFramelist() override { return nullptr; }
    std::vector<std::unique_ptr<TFrameObj>> Frames;
};

void Walk(benchmark::State& state, TEffectList& list, TFrameObj& frame) {
    TVector v;
    bool blank;
    uint8_t intensity;
    const int32_t n = frame.GetCount();
    for (auto _ : state) {
        uint32_t sum = 0;
        for (int32_t k = 0; k < n; ++k)
            sum += list.ProcessPoint(frame.Data()[k], k, n, nullptr, 1.0, v, blank, intensity);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// Baseline: the points clipped and coloured without any effect.
void BM_PointsWithoutEffects(benchmark::State& state) {
    TBenchSource src(1, 1000);
    TEffectList list;
    Walk(state, list, *src.Frames[0]);
}
BENCHMARK(BM_PointsWithoutEffects);

// A full scene effect: three rotations, move, size, hue change and rainbow.
void BM_PointsFullSceneEffect(benchmark::State& state) {
    TBenchSource src(1, 1000);
    TScene scene{static_cast<TTimeline*>(nullptr)};
    scene.Start = 0, scene.Length = 1000;
    TEffect& e = *scene.Effect;
    e.RotEnd[0] = 90, e.RotEnd[1] = 180, e.RotEnd[2] = 270;
    e.MoveXEnd = 500, e.MoveYEnd = -300, e.SizeXEnd = 0.5, e.SizeYEnd = 1.5;
    e.HueFromEnd = 360, e.HueToStart = 90, e.HueToEnd = 450;
    e.Recolour = TRecolour::Rainbow;
    TEffectList list;
    list.Items = {&e};
    list.Prepare(1000, 400);
    Walk(state, list, *src.Frames[0]);
}
BENCHMARK(BM_PointsFullSceneEffect);

// CollectFrames and Prepare for 50 tracks, 2000 scenes and 20 effect tracks, per output frame.
void BM_CollectAndPrepare(benchmark::State& state) {
    TBenchSource src(100, 300);
    TTimeline show;
    while (show.Tracks.size() < 50)
        show.AddTrack();
    for (int i = 0; i < 2000; ++i) {
        TTrack& t = *show.Tracks[size_t(i % 50)];
        TScene* s = t.AddScene(&src, 0, (i / 50) * 100);
        s->SetRange(0, 99);
        s->SetLength(150); // neighbours overlap: some tracks play two scenes at once
    }
    for (int i = 0; i < 20; ++i) {
        TEffectCollection* c = show.Tracks[size_t(i)]->AddEffectTrack()->AddCollection();
        c->EffectScene->SetStart(0);
        c->EffectScene->SetLength(4000);
        c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, c));
        c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, c));
    }
    TCollectLists out;
    double t = 0;
    size_t frames = 0;
    for (auto _ : state) {
        TTimeline::TPlayCycle cycle(show);
        out.Clear();
        show.CollectFrames(out, false, t);
        for (size_t i = 0; i < out.Frames.size(); ++i)
            out.EffectLists[i].Prepare(out.Frames[i]->GetCount(), t);
        frames += out.Frames.size();
        t = t >= 3900 ? 0 : t + 7;
    }
    state.counters["frames"] = benchmark::Counter(double(frames) / double(state.iterations()));
}
BENCHMARK(BM_CollectAndPrepare);

} // namespace
} // namespace corva
