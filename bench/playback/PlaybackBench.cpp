// Output speed: points through the whole pipeline into a frame-device buffer against a plain copy
// of the same points; rendering a show of several tracks as a multiple of real time; real-time
// output into the time-stamping recorder at 30 000 and 60 000 points per second with the achieved
// rate and the lateness percentiles while another thread keeps a core busy.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/Frame.h"
#include "core/FrameSource.h"
#include "output/playback/PlayEngine.h"
#include "output/playback/Render.h"

namespace corva {
namespace {

class TBenchSource : public IFrameSource {
public:
    TBenchSource(int frames, int points) {
        for (int i = 0; i < frames; ++i) {
            auto f = std::make_unique<TFrameObj>();
            for (int k = 0; k < points; ++k) {
                const double a = 6.2831853 * k / points + i * 0.05;
                f->AddColorPoint(k % 17 == 0 ? 0 : 1, 0, float(2048 + 1500 * std::cos(a)),
                                 float(2048 + 1500 * std::sin(3 * a)), 2048, uint8_t(k), 200, 50);
            }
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

// Baseline: the same points copied into driver records, nothing else.
void BM_PlainCopyToBuffer(benchmark::State& state) {
    TBenchSource source(1, 1000);
    TFrameObj& f = *source.Frames[0];
    std::vector<TDriverPoint> buffer(BufferPoints);
    for (auto _ : state) {
        for (int32_t k = 0; k < f.Count; ++k) {
            const TFramePoint& p = f.Data()[k];
            TDriverPoint& d = buffer[size_t(k)];
            d.X = uint16_t(p.X), d.Y = uint16_t(p.Y), d.Z = uint16_t(p.Z);
            d.R = p.R, d.G = p.G, d.B = p.B, d.Intensity = p.Status ? 255 : 0, d.Repeat = 0;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * f.Count);
}
BENCHMARK(BM_PlainCopyToBuffer);

// The whole pipeline: scene effect with rotation and colour, a keystone and scale correction, an
// attenuation map, colour tables and the blanking rules.
void BM_PipelineToFrameBuffer(benchmark::State& state) {
    TBenchSource source(1, 1000);
    TTimeline timeline;
    TScene* scene = timeline.Tracks.front()->AddScene(&source, 0, 0);
    scene->SetLength(10000);
    scene->Effect->RotEnd[2] = 360;
    scene->Effect->HueToEnd = 120;
    TProjectorSettings projector;
    projector.KeyX = 20, projector.SkaleX = 10, projector.SkaleY = 5;
    projector.RedMax = 200, projector.GreenMin = 10;
    RebuildTables(projector);
    UpdatePosition(projector);
    SetAttenuationZone(projector, false, 0, 0, 2000, 2000, 50);
    auto p = std::make_unique<TPipeline>();
    p->BufferOnly = true;
    p->Standard = &projector;
    p->Config = TPipelineSettings{};
    p->Config.AnalogBlanking = true;
    TEffectList list;
    list.Items.push_back(scene->Effect.get());
    double t = 0;
    for (auto _ : state) {
        p->BeginCycle();
        p->WalkFrame(nullptr, source.Frames[0].get(), &list, 0, t);
        t = t > 9000 ? 0 : t + 1;
        benchmark::DoNotOptimize(p->Buffer.data());
    }
    state.SetItemsProcessed(state.iterations() * source.Frames[0]->Count);
}
BENCHMARK(BM_PipelineToFrameBuffer);

// Four tracks of 600-point frames, each with a moving scene effect and an effect track of
// rotation and sine, recorded as "Save output to file" does. The counter "realtime" is show
// seconds per wall-clock second.
void BM_RenderShowOfFourTracks(benchmark::State& state) {
    TBenchSource source(50, 600);
    TTimeline timeline;
    while (timeline.Tracks.size() < 4)
        timeline.AddTrack();
    for (size_t i = 0; i < 4; ++i) {
        TTrack& track = *timeline.Tracks[i];
        TScene* s = track.AddScene(&source, int(i * 10), 0);
        s->SetLength(1000);
        s->SetFrameCount(40);
        s->Effect->MoveXStart = -500.0 + 200 * double(i), s->Effect->MoveXEnd = 500;
        s->Effect->SizeXEnd = 0.5;
        TEffectCollection* c = track.AddEffectTrack()->AddCollection();
        c->EffectScene->Start = 0;
        c->EffectScene->SetLength(1000);
        c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, c));
        c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Sinus, c));
    }
    const double seconds = 2.0;
    double wall = 0;
    for (auto _ : state) {
        TRecordOptions o;
        o.From = 0, o.To = seconds * 100, o.ScanSpeed = 30000;
        o.Point = TPipelineSettings{};
        TAnim out;
        const auto start = std::chrono::steady_clock::now();
        RecordOutput(timeline, o, out);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(out.GetFrameCount());
    }
    state.counters["realtime"] = double(state.iterations()) * seconds / wall;
}
BENCHMARK(BM_RenderShowOfFourTracks)->Unit(benchmark::kMillisecond);

// ---- real time into the time-stamping recorder

double Percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

void RealTime(benchmark::State& state, int32_t pps) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("corva-bench-rt-" + std::to_string(::getpid()));
    fs::create_directories(dir / "plugins");
    fs::copy_file(std::string(CORVA_PLUGIN_DIR) + "/rtrecorder.kvd", dir / "plugins" / "rtrecorder.kvd",
                  fs::copy_options::overwrite_existing);
    const std::string record = (dir / "rt.txt").string();
    ::setenv("CORVA_RTRECORDER_FILE", record.c_str(), 1);

    TBenchSource source(1, 500);
    TTimeline timeline;
    timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(1000000);
    std::atomic<bool> busy{true};
    std::thread load([&] {
        volatile uint64_t x = 0;
        while (busy.load(std::memory_order_relaxed))
            x = x + 1;
    });
    double achieved = 0;
    std::vector<double> late;
    for (auto _ : state) {
        TLaserDevices devices;
        devices.ScanDrivers((dir / "plugins").string());
        devices.SelectDevice(0, 0);
        auto engine = std::make_unique<TPlayEngine>();
        engine->UseProgramSettings = false;
        engine->Pipeline.Config = TPipelineSettings{};
        engine->Pipeline.Config.ScanSpeed = pps;
        engine->Timeline = &timeline;
        engine->Devices = &devices;
        engine->TEnd = 1e9;
        const auto start = std::chrono::steady_clock::now();
        engine->StartThread();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        engine->StopThread();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        devices.SelectDevice(-1, -1);
        achieved = double(engine->PointsSent()) / wall;
        // Lateness: how much each point's interval exceeds the point period.
        std::ifstream in(record);
        std::string line;
        long long prev = -1;
        const double period = 1e6 / pps;
        late.clear();
        while (std::getline(in, line)) {
            if (line.rfind("point ", 0) != 0) continue;
            std::istringstream s(line);
            std::string word;
            long long ch, speed, t;
            s >> word >> ch >> speed >> t;
            if (prev >= 0) late.push_back(std::max(0.0, double(t - prev) - period));
            prev = t;
        }
    }
    busy = false;
    load.join();
    ::unsetenv("CORVA_RTRECORDER_FILE");
    fs::remove_all(dir);
    state.counters["achieved_pps"] = achieved;
    state.counters["achieved_ratio"] = achieved / pps;
    state.counters["late_p50_us"] = Percentile(late, 0.5);
    state.counters["late_p99_us"] = Percentile(late, 0.99);
    state.counters["late_p999_us"] = Percentile(late, 0.999);
}
void BM_RealTime30000(benchmark::State& state) {
    RealTime(state, 30000);
}
void BM_RealTime60000(benchmark::State& state) {
    RealTime(state, 60000);
}
BENCHMARK(BM_RealTime30000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RealTime60000)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corva
