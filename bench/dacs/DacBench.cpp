// Two parts. The *Played benchmarks play a show through the play engine and the device layer into
// each plug-in and its fake DAC and report the points delivered against the scan speed; the
// eight-projector run reports the host's processor time per projector. The rest: how many frames
// and points a second each DAC plug-in sustains to its test receiver on loopback,
// and the CPU time the plug-in's sender thread spends per million points delivered (the
// receivers' own work is not counted). The baseline, measured in the same run, sends the same
// point bytes over loopback UDP in plain 1454-byte packets with no protocol, from one thread.
//
// Each run streams for one second: the host hands over a 1000-point frame every 5 ms (faster than
// the DAC shows it, so the newest frame wins) at a rate of 200000 points per second.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include "output/playback/PlayEngine.h"
#include "plugins/helios/HeliosDriver.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeEtherDream.h"
#include "tests/dacs/FakeHelios.h"
#include "tests/dacs/FakeIdnUnit.h"
#include "tests/show/ShowFixtures.h"

namespace {

using namespace corva::test;
constexpr int32_t Rate = 200000;
constexpr int Seconds = 1;

// CPU time of this thread.
double ThreadCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the plug-ins' sender threads (named "corva-dac"), from /proc.
double SenderCpuSeconds() {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != "corva-dac") continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::stod(f); // utime, stime
        total += ticks / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

// Calls draw() every 5 ms for the run's duration.
template <typename Draw> void Drive(Draw draw) {
    const int64_t end = MonoUs() + Seconds * 1000000;
    while (MonoUs() < end) {
        draw();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Report(benchmark::State& state, double points, double frames, double cpu) {
    state.counters["points_per_s"] = points / Seconds;
    state.counters["frames_per_s"] = frames / Seconds;
    state.counters["cpu_ms_per_Mpoint"] = points > 0 ? 1000 * cpu / (points / 1e6) : 0;
}

void BM_LoopbackUdpBaseline(benchmark::State& state) {
    TFakeIdnUnit unit({});
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(unit.Port());
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::vector<uint8_t> packet(1454, 0x40);
    for (auto _ : state) {
        const double cpu0 = ThreadCpuSeconds();
        const size_t before = unit.Packets().size();
        // Paced like the plug-in: the points of each 5 ms go out at once.
        const size_t perTick = size_t(Rate) * 8 / 200 / packet.size() + 1;
        Drive([&] {
            for (size_t i = 0; i < perTick; ++i)
                sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        });
        const double packets = double(unit.Packets().size() - before);
        Report(state, packets * double(packet.size()) / 8, packets, ThreadCpuSeconds() - cpu0);
    }
    close(fd);
}

void BM_Idn(benchmark::State& state) {
    TFakeIdnUnit unit({{1, 0x80, "Laser"}});
    TEnv env;
    env.Set("CORVA_IDN_BROADCAST", "0");
    env.Set("CORVA_IDN_SCAN_MS", "100");
    env.Set("CORVA_IDN_MAX_RATE", "1000000");
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    env.Set("CORVA_DACS_QUIET", "1");
    TLoadedPlugin kvd("idn");
    const uint16_t id = kvd.RegisterAsHost();
    if (!kvd.DevicePresent()) return state.SkipWithError("no IDN channel");
    kvd.InitDevice(id);
    kvd.SetRate(id, 0, Rate);
    const auto frame = Square(1000);
    for (auto _ : state) {
        kvd.InitShow(id, 0);
        const double cpu0 = SenderCpuSeconds();
        const size_t before = unit.Packets().size();
        Drive([&] {
            kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
            kvd.ChangeFrame(id);
        });
        const double cpu = SenderCpuSeconds() - cpu0;
        kvd.HaltShow(id, 0);
        const auto packets = unit.Packets();
        double points = 0, frames = 0;
        for (size_t i = before; i < packets.size(); ++i) {
            const auto& b = packets[i].Bytes;
            if (b[0] != 0x40 || b.size() <= 12) continue;
            const uint8_t chunk = b[7];
            frames += chunk == 0x01 || chunk == 0x02 || chunk == 0x03; // wave chunks count as frames
            points += double(b.size() - 12) / 8; // headers are a rounding error here
        }
        Report(state, points, frames, cpu);
    }
}

void BM_EtherDream(benchmark::State& state) {
    TFakeEtherDream dac(8000);
    TEnv env;
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_ETHERDREAM_MAX_RATE", "1000000");
    env.Set("CORVA_ETHERDREAM_BUFFER", "8000");
    env.Set("CORVA_DACS_QUIET", "1");
    TLoadedPlugin kvd("etherdream");
    const uint16_t id = kvd.RegisterAsHost();
    if (!kvd.DevicePresent()) return state.SkipWithError("no Ether Dream channel");
    kvd.InitDevice(id);
    kvd.SetRate(id, 0, Rate);
    const auto frame = Square(1000);
    for (auto _ : state) {
        kvd.InitShow(id, 0);
        const double cpu0 = SenderCpuSeconds();
        const size_t before = dac.Played().size();
        Drive([&] {
            kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
            kvd.ChangeFrame(id);
        });
        const double cpu = SenderCpuSeconds() - cpu0;
        kvd.HaltShow(id, 0);
        const double points = double(dac.Played().size() - before);
        Report(state, points, points / double(frame.size()), cpu);
        state.counters["underflows"] = dac.Counts().Underflows;
    }
}

void BM_Helios(benchmark::State& state) {
    // The fake DAC is always ready: this measures the plug-in's own work per frame.
    auto bus = std::make_unique<TFakeBus>();
    TFakeBus* fake = bus.get();
    fake->Dacs["1-1"].BusyPolls = 0;
    setenv("CORVA_DACS_QUIET", "1", 1);
    corva::dacs::helios::THeliosDriver driver(std::move(bus));
    driver.Present();
    TDriverParams p{7, 65535, 0};
    driver.Params(0, &p);
    const auto frame = Square(1000);
    for (auto _ : state) {
        driver.InitShow(0);
        const double cpu0 = SenderCpuSeconds();
        size_t before;
        {
            std::lock_guard lock(fake->Dacs["1-1"].M);
            before = fake->Dacs["1-1"].Frames.size();
        }
        Drive([&] {
            driver.Draw(0, frame.data(), int32_t(frame.size()));
            driver.ChangeFrame();
        });
        const double cpu = SenderCpuSeconds() - cpu0;
        driver.HaltShow(0);
        std::lock_guard lock(fake->Dacs["1-1"].M);
        const double frames = double(fake->Dacs["1-1"].Frames.size() - before);
        Report(state, frames * double(frame.size()), frames, cpu);
    }
}

// ---- The whole path: the play engine plays a show on its play thread into the plug-in, loaded as
// the program loads it, for PlaySeconds; delivered/scan-speed is the share of the scan speed that
// reached the fake DAC.

constexpr int PlaySeconds = 10;

// A show of `outputs` tracks, each a 500-point lit square, on the standard output (track 0) and on
// physical projectors on channels 1.. of the plug-in.
struct TBenchShow {
    TBenchShow(corva::TLaserDevices& devices, const std::string& plugin, int outputs) {
        for (int o = 0; o < outputs; ++o) {
            corva::TFrameObj* f = Source.Add(0, 0);
            for (int k = 0; k < 500; ++k) {
                const int side = k / 125, t = k % 125 * 16;
                f->AddColorPoint(1, 0, float(side == 0 ? 1048 + t : side == 1 ? 3048 : side == 2 ? 3048 - t : 1048),
                                 float(side == 0 ? 1048 : side == 1 ? 1048 + t : side == 2 ? 3048 : 3048 - t), 2048,
                                 255, 128, 0);
            }
            corva::TTrack* track = o == 0 ? Timeline.Tracks.front().get() : Timeline.AddTrack();
            track->AddScene(&Source, o, 0)->SetLength(1000000);
            if (o == 0) continue;
            track->FreshProjectors = true;
            track->AssignProjector("P" + std::to_string(o))->SetDevice(plugin, o);
            devices.FindPhysicalDevice(plugin, o, true);
        }
    }
    TFakeSource Source{0};
    corva::TTimeline Timeline;
};

struct TBenchHost {
    TBenchHost(const std::string& plugin, const std::string& name) {
        // A copy of its own for every host: a plug-in loaded before keeps the DACs it found.
        static int serial = 0;
        dir = std::filesystem::temp_directory_path() /
              ("corva-bench-" + std::to_string(getpid()) + "-" + std::to_string(++serial) + "-" + plugin);
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(std::string(CORVA_DAC_PLUGIN_DIR) + "/" + plugin + ".kvd", dir / (plugin + ".kvd"),
                                   std::filesystem::copy_options::overwrite_existing);
        Devices.ScanDrivers(dir.string());
        Devices.SelectDevice(Devices.IndexOf(name), 0);
    }
    ~TBenchHost() {
        Devices.SelectDevice(-1, -1);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    corva::TLaserDevices Devices;
};

// Plays for PlaySeconds on the play thread; returns the wall time in seconds.
double PlayShow(corva::TLaserDevices& devices, corva::TTimeline& timeline, int32_t pps) {
    corva::TPlayEngine e;
    e.UseProgramSettings = false;
    e.Pipeline.Config = corva::TPipelineSettings{};
    e.Pipeline.Config.ScanSpeed = pps;
    e.Pipeline.Config.MaxDist = 100000;
    e.Devices = &devices;
    e.Timeline = &timeline;
    e.Mode = corva::PlayShow;
    e.TEnd = 1e9;
    const int64_t t0 = MonoUs();
    e.StartThread();
    std::this_thread::sleep_for(std::chrono::seconds(PlaySeconds));
    e.StopThread();
    return double(MonoUs() - t0) / 1e6;
}

double ProcessCpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU time of the threads with that name, from /proc.
double NamedThreadCpuSeconds(const std::string& wanted) {
    double total = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name != wanted) continue;
        std::ifstream stat(task.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const auto close = text.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 2));
        std::string f;
        double ticks = 0;
        for (int i = 3; i <= 15 && fields >> f; ++i)
            if (i == 14 || i == 15) ticks += std::stod(f);
        total += ticks / double(sysconf(_SC_CLK_TCK));
    }
    return total;
}

void BM_IdnPlayed(benchmark::State& state) {
    const int32_t pps = int32_t(state.range(0));
    TFakeIdnUnit unit({{1, 0x80, "Laser"}});
    TEnv env;
    env.Set("CORVA_IDN_BROADCAST", "0");
    env.Set("CORVA_IDN_SCAN_MS", "100");
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    env.Set("CORVA_DACS_QUIET", "1");
    TBenchHost host("idn", "IDN laser network");
    if (!host.Devices.CurrentDevice()) return state.SkipWithError("no IDN channel");
    TBenchShow show(host.Devices, "IDN laser network", 1);
    for (auto _ : state) {
        const double seconds = PlayShow(host.Devices, show.Timeline, pps);
        unit.WaitForCloses(1);
        const double samples = double(Decode(unit.Packets()).Samples.size());
        state.counters["delivered_per_s"] = samples / seconds;
        state.counters["delivered/scan_speed"] = samples / seconds / pps;
    }
}

void BM_EtherDreamPlayed(benchmark::State& state) {
    const int32_t pps = int32_t(state.range(0));
    TFakeEtherDream dac(1800);
    TEnv env;
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_ETHERDREAM_MAX_RATE", "100000");
    env.Set("CORVA_DACS_QUIET", "1");
    TBenchHost host("etherdream", "Ether Dream");
    if (!host.Devices.CurrentDevice()) return state.SkipWithError("no Ether Dream channel");
    TBenchShow show(host.Devices, "Ether Dream", 1);
    for (auto _ : state) {
        const double seconds = PlayShow(host.Devices, show.Timeline, pps);
        const double points = double(dac.Played().size());
        state.counters["delivered_per_s"] = points / seconds;
        state.counters["delivered/scan_speed"] = points / seconds / pps;
        state.counters["underflows"] = dac.Counts().Underflows;
    }
}

// The Helios plug-in with its fake USB bus, driven as the device layer drives it: a frame handed
// over (draw and flip) as often as it lasts at the scan speed.
void BM_HeliosPlayed(benchmark::State& state) {
    const int32_t pps = int32_t(state.range(0));
    auto bus = std::make_unique<TFakeBus>();
    TFakeBus* fake = bus.get();
    fake->Dacs["1-1"];
    setenv("CORVA_DACS_QUIET", "1", 1);
    corva::dacs::helios::THeliosDriver driver(std::move(bus));
    driver.Present();
    TDriverParams p{7, pps, 0};
    driver.Params(0, &p);
    const auto frame = Square(500);
    for (auto _ : state) {
        driver.InitShow(0);
        const int64_t t0 = MonoUs(), end = t0 + int64_t(PlaySeconds) * 1000000;
        const int64_t frameUs = int64_t(frame.size()) * 1000000 / pps;
        for (int64_t next = t0; MonoUs() < end; next += frameUs) {
            driver.Draw(0, frame.data(), int32_t(frame.size()));
            driver.ChangeFrame();
            std::this_thread::sleep_for(std::chrono::microseconds(std::max<int64_t>(0, next + frameUs - MonoUs())));
        }
        const double seconds = double(MonoUs() - t0) / 1e6;
        driver.HaltShow(0);
        std::lock_guard lock(fake->Dacs["1-1"].M);
        double points = 0;
        for (const auto& f : fake->Dacs["1-1"].Frames)
            points += double(f.size() > 5 ? (f.size() - 5) / 7 : 0);
        state.counters["delivered_per_s"] = points / seconds;
        state.counters["delivered/scan_speed"] = points / seconds / pps;
    }
}

// Host CPU per projector: 8 IDN channels (the standard output and 7 projectors) at 30000 pps, as
// a share of one core; the fake unit's receiving thread is left out.
void BM_IdnEightProjectorsCpu(benchmark::State& state) {
    std::vector<TService> services;
    static const char* names[] = {"L1", "L2", "L3", "L4", "L5", "L6", "L7", "L8"};
    for (uint8_t i = 0; i < 8; ++i)
        services.push_back({uint8_t(i + 1), 0x80, names[i]});
    TFakeIdnUnit unit(services);
    TEnv env;
    env.Set("CORVA_IDN_BROADCAST", "0");
    env.Set("CORVA_IDN_SCAN_MS", "100");
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    env.Set("CORVA_DACS_QUIET", "1");
    TBenchHost host("idn", "IDN laser network");
    if (!host.Devices.CurrentDevice() || host.Devices.CurrentDevice()->ChannelCount() < 8)
        return state.SkipWithError("no 8 IDN channels");
    TBenchShow show(host.Devices, "IDN laser network", 8);
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds(), fake0 = NamedThreadCpuSeconds("fake-idn");
        const double seconds = PlayShow(host.Devices, show.Timeline, 30000);
        const double host = ProcessCpuSeconds() - cpu0 - (NamedThreadCpuSeconds("fake-idn") - fake0);
        state.counters["core_share_per_projector"] = host / seconds / 8;
        unit.WaitForCloses(8);
        double samples = 0;
        for (uint8_t c = 0; c < 8; ++c)
            samples += double(DecodeChannel(unit.Packets(), c).Samples.size());
        state.counters["delivered/scan_speed"] = samples / seconds / (8 * 30000.0);
    }
}

// ---- An Ether Dream known only by its address (no broadcast heard, no maximum set), with the
// first model's 1 800-point buffer, streamed for StreamSeconds at 30 000 points per second (the
// baseline) and then at 60 000 in the same run. The host hands over a 1 000-point frame every
// 10 ms. Counted from the moment the stream runs: the share of the rate the DAC played, and its
// underflows (each one a reset that clicks the shutter).

constexpr int StreamSeconds = 10;

struct TStreamResult {
    double Played = 0; // share of the rate the DAC played
    int Underflows = 0;
};

TStreamResult StreamEtherDream(int32_t pps) {
    TFakeEtherDream dac(1800);
    TEnv env;
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_DACS_QUIET", "1");
    TLoadedPlugin kvd("etherdream");
    const uint16_t id = kvd.RegisterAsHost();
    if (!kvd.DevicePresent()) return {};
    kvd.InitDevice(id);
    kvd.SetRate(id, 0, pps);
    kvd.InitShow(id, 0);
    const auto frame = Square(1000);
    auto hand = [&] {
        kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
        kvd.ChangeFrame(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    for (int i = 0; i < 200 && dac.Playback() != 2; ++i)
        hand();
    const size_t before = dac.Played().size();
    const int underflows = dac.Counts().Underflows;
    const int64_t t0 = MonoUs();
    while (MonoUs() - t0 < int64_t(StreamSeconds) * 1000000)
        hand();
    const double seconds = double(MonoUs() - t0) / 1e6;
    TStreamResult r;
    r.Played = double(dac.Played().size() - before) / seconds / pps;
    r.Underflows = dac.Counts().Underflows - underflows;
    kvd.HaltShow(id, 0);
    return r;
}

void BM_EtherDreamAddressOnly60k(benchmark::State& state) {
    for (auto _ : state) {
        const TStreamResult base = StreamEtherDream(30000);
        const TStreamResult fast = StreamEtherDream(60000);
        state.counters["played/rate_30k"] = base.Played;
        state.counters["played/rate_60k"] = fast.Played;
        state.counters["60k_vs_30k"] = base.Played > 0 ? fast.Played / base.Played : 0;
        state.counters["underflows_30k"] = base.Underflows;
        state.counters["underflows_60k"] = fast.Underflows;
    }
}

BENCHMARK(BM_LoopbackUdpBaseline)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Idn)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EtherDream)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Helios)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdnPlayed)->Arg(20000)->Arg(60000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EtherDreamPlayed)->Arg(20000)->Arg(60000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HeliosPlayed)->Arg(20000)->Arg(60000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_IdnEightProjectorsCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EtherDreamAddressOnly60k)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
