// Output speed: points through the whole pipeline into a frame-device buffer against a plain copy
// of the same points; rendering a show of several tracks as a multiple of real time; real-time
// output into the time-stamping recorder at 30 000 and 60 000 points per second, idle and with a
// busy window thread, through the point feeder and (the baseline) sent by the cycle itself.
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
//
// 10 s of a show of 100-point frames (a cycle boundary every 100 points) into the real-time
// recorder. Figures are ratios against the scan speed (achieved rate) or microseconds:
//   achieved_ratio   points the recorder took per second / scan speed
//   gap_max_us       longest interval between two recorded points
//   gaps_over_50us_per_10k  intervals longer than 50 us, per 10 000
//   dry_gap_max_us   longest gap after the ring ran dry (a cycle came late: the feeder's fault)
//   host_stall_max_us, host_stalls   gaps with points waiting (the host did not run the feeder)
//   late_p99_us      lateness of a point after its tick
// "busy" runs a window thread that edits the show under its structure lock and computes in
// between; "inloop" is the cycle sending each point itself (no feeder), the baseline.

double Percentile(std::vector<double>& v, double q) {
    if (v.empty()) return 0;
    const size_t k = std::min(v.size() - 1, size_t(q * double(v.size() - 1)));
    std::nth_element(v.begin(), v.begin() + std::ptrdiff_t(k), v.end());
    return v[k];
}

void RealTime(benchmark::State& state) {
    const auto pps = int32_t(state.range(0));
    const bool busy = state.range(1) != 0;
    const bool feeder = state.range(2) != 0;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("corva-bench-rt-" + std::to_string(::getpid()));
    fs::create_directories(dir / "plugins");
    fs::copy_file(std::string(CORVA_PLUGIN_DIR) + "/rtrecorder.kvd", dir / "plugins" / "rtrecorder.kvd",
                  fs::copy_options::overwrite_existing);
    const std::string record = (dir / "rt.txt").string();
    ::setenv("CORVA_RTRECORDER_FILE", record.c_str(), 1);

    TBenchSource source(25, 100);
    TTimeline timeline;
    TScene* scene = timeline.Tracks.front()->AddScene(&source, 0, 0);
    scene->SetLength(1000000);
    std::atomic<bool> running{true};
    std::thread window;
    if (busy)
        window = std::thread([&] {
            volatile uint64_t x = 0;
            while (running.load(std::memory_order_relaxed)) {
                {
                    auto lock = timeline.StructureLock();
                    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
                    while (std::chrono::steady_clock::now() < until)
                        x = x + 1;
                }
                const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
                while (std::chrono::steady_clock::now() < until)
                    x = x + 1;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    std::vector<double> gaps;
    TFeederStats st;
    for (auto _ : state) {
        TLaserDevices devices;
        devices.ScanDrivers((dir / "plugins").string());
        devices.SelectDevice(0, 0);
        auto engine = std::make_unique<TPlayEngine>();
        engine->UseProgramSettings = false;
        engine->UseFeeder = feeder;
        engine->Pipeline.Config = TPipelineSettings{};
        engine->Pipeline.Config.ScanSpeed = pps;
        engine->Timeline = &timeline;
        engine->Devices = &devices;
        engine->TEnd = 1e9;
        engine->StartThread();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        engine->StopThread();
        if (const TPointFeeder* f = engine->Feeder()) st = f->Stats();
        devices.SelectDevice(-1, -1);
        std::ifstream in(record);
        std::string line;
        long long prev = -1;
        gaps.clear();
        while (std::getline(in, line)) {
            if (line.rfind("point ", 0) != 0) continue;
            std::istringstream s(line);
            std::string word;
            long long ch, speed, t;
            s >> word >> ch >> speed >> t;
            if (prev >= 0) gaps.push_back(double(t - prev));
            prev = t;
        }
    }
    running = false;
    if (window.joinable()) window.join();
    ::unsetenv("CORVA_RTRECORDER_FILE");
    fs::remove_all(dir);
    double total = 0;
    for (double g : gaps)
        total += g;
    const double achieved = total > 0 ? double(gaps.size()) * 1e6 / total : 0;
    state.counters["achieved_ratio"] = achieved / pps;
    state.counters["gap_max_us"] = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    state.counters["gap_p99_over_period"] = Percentile(gaps, 0.99) * pps / 1e6;
    // The real-time feed's aim: at most one interval in 10 000 over 50 us.
    const auto over50 = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; });
    state.counters["gaps_over_50us_per_10k"] = gaps.empty() ? 0 : double(over50) * 1e4 / double(gaps.size());
    state.counters["underruns"] = double(st.Underruns);
    state.counters["dry_gap_max_us"] = st.Microseconds(st.LongestDryGap);
    state.counters["host_stalls"] = double(st.HostStalls);
    state.counters["host_stall_max_us"] = st.Microseconds(st.LongestHostStall);
    state.counters["late_p99_us"] = st.LatenessPercentile(0.99);
}
// pps, busy window thread, feeder
BENCHMARK(RealTime)
    ->Args({30000, 0, 0})
    ->Args({30000, 0, 1})
    ->Args({30000, 1, 1})
    ->Args({60000, 0, 0})
    ->Args({60000, 0, 1})
    ->Args({60000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace corva
