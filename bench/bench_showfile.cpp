// Loading and saving a large show (10 000 scenes, 200 effect collections) against a raw read and
// write of the same bytes in the same run: the ratios are the cost of the show format itself.
// bench-libs: corva_show corva_core
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "core/Chunks.h"
#include "core/FileIO.h"
#include "show/ShowFile.h"

namespace corva {
namespace {

// A private folder, removed when the program ends.
struct TBenchFolder {
    std::string Path;
    TBenchFolder() {
        const auto p =
            std::filesystem::temp_directory_path() / ("corva-bench-show-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        Path = p.string();
    }
    ~TBenchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(Path, ec);
    }
};

const std::string& BenchFolder() {
    static const TBenchFolder folder;
    return folder.Path;
}

// Ten tracks of 1000 scenes each (every tenth a text scene), 200 collections of three effects.
void BuildShow(TTimeline& show) {
    for (int t = 0; t < 10; ++t) {
        TTrack* track = t == 0 ? show.Tracks[0].get() : show.AddTrack();
        for (int i = 0; i < 1000; ++i) {
            TScene* s = track->AddScene();
            s->Start = i * 30;
            s->Length = 25;
            s->SceneKind = i % 10 == 0 ? skText : skPause;
            if (i % 10 == 0) s->SetText(U"Scene text");
            s->Effect->RotEnd[0] = i;
        }
        TEffectTrack* et = track->AddEffectTrack();
        for (int c = 0; c < 20; ++c) {
            TEffectCollection* col = et->AddCollection();
            col->EffectScene->Start = c * 1000;
            for (int k = 0; k < 3; ++k)
                col->AddEffect(TSingleEffect::Create(TSingleEffectKind(k), col));
        }
    }
}

struct TBenchShow {
    TTimeline Show;
    TShowFile File{Show};
    std::string Path = BenchFolder() + "/large.shw";
    std::vector<uint8_t> Bytes;
    TBenchShow() {
        BuildShow(Show);
        Bytes = File.ShowBytes(TSaveMode::Full);
        File.SaveShow(Path);
    }
};

TBenchShow& Large() {
    static TBenchShow b;
    return b;
}

void BM_SaveShow(benchmark::State& state) {
    auto& b = Large();
    for (auto _ : state)
        benchmark::DoNotOptimize(b.File.SaveShow(b.Path).Ok);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.Bytes.size()));
}

void BM_RawWrite(benchmark::State& state) {
    auto& b = Large();
    const std::string path = BenchFolder() + "/raw.shw";
    for (auto _ : state) {
        TAtomicFile f;
        f.Open(path);
        f.Write(b.Bytes.data(), b.Bytes.size());
        benchmark::DoNotOptimize(f.Commit().Ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.Bytes.size()));
}

void BM_LoadShow(benchmark::State& state) {
    auto& b = Large();
    TTimeline show;
    TShowFile file(show);
    for (auto _ : state)
        benchmark::DoNotOptimize(file.LoadShow(b.Path).Ok);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.Bytes.size()));
}

void BM_RawRead(benchmark::State& state) {
    auto& b = Large();
    for (auto _ : state) {
        TChunkReader r;
        benchmark::DoNotOptimize(r.LoadFile(b.Path).Ok);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(b.Bytes.size()));
}

// n tracks, each with an effect track, two scenes and its own projector: loading time per track
// should not grow with n (compare the 100- and the 10 000-track runs' per-track figures).
std::vector<uint8_t> TracksShow(int n) {
    TTimeline show;
    for (int t = 0; t < n; ++t) {
        TTrack* track = t == 0 ? show.Tracks[0].get() : show.AddTrack();
        for (int i = 0; i < 2; ++i) {
            TScene* s = track->AddScene();
            s->Start = i * 100;
            s->Length = 50;
        }
        track->AddEffectTrack();
        track->AssignProjector("Projector " + std::to_string(t));
    }
    TShowFile file(show);
    return file.ShowBytes(TSaveMode::Full);
}

void BM_LoadTracks(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<uint8_t> bytes = TracksShow(n);
    TTimeline show;
    TShowFile file(show);
    for (auto _ : state)
        file.LoadShowBytes(bytes, "tracks.shw", TLoadMode::Plain);
    state.counters["s_per_track"] = benchmark::Counter(
        double(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_LoadTracks)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveShow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadShow)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corva
