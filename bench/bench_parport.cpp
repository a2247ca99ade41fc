// The parallel-port point path: one real-time point to a two-channel DAC board (nine register
// writes) through a backend that drops the writes, against the same with every write also going to
// a CORVA_PARPORT_TRACE file. The ratio is what the trace costs the feeder's thread per point.
// bench-libs: corva_devices corva_core
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <unistd.h>

#include "core/Settings.h"
#include "output/devices/ParallelPort.h"
#include "output/devices/PortTrace.h"
#include "tests/devices/PortTestSupport.h"

using namespace corva;

namespace {

// Takes every write and keeps none, as a port would.
class TNullBackend final : public IPortBackend {
public:
    bool Open(int port, const std::string&) override { return open_[size_t(port & 1)] = true; }
    void Close(int port) override { open_[size_t(port & 1)] = false; }
    bool IsOpen(int port) const override { return open_[size_t(port & 1)]; }
    void WriteData(int, uint8_t v) override { benchmark::DoNotOptimize(v); }
    void WriteControl(int, uint8_t v) override { benchmark::DoNotOptimize(v); }
    intptr_t Handle() const override { return -1; }

private:
    std::array<bool, 2> open_{};
};

// Points go in batches of 1000 (9000 writes, well inside the trace's ring); between batches, not
// timed, the trace is drained to its file, as its writer does while a show plays. So the figure
// is the recording alone and never the cheaper path of a full ring.
void Points(benchmark::State& state, std::unique_ptr<IPortBackend> backend) {
    Settings().outputcollpt = true;
    Settings().outputxyblpt = false;
    IPortBackend* port = backend.get();
    TParallelOutput out(std::move(backend));
    out.Start();
    out.ApplyDacConfig(0, test::BoardConfig());
    out.SetOutputOn(true);
    int32_t x = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            out.ParallelPortPoint(x, 4095 - x, 2048, 255, 255, 0, 0);
            x = (x + 7) & 4095;
        }
        state.PauseTiming();
        port->Flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}

void BM_PortPointUntraced(benchmark::State& state) {
    Points(state, std::make_unique<TNullBackend>());
}

void BM_PortPointTraced(benchmark::State& state) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("corva-bench-trace-" + std::to_string(::getpid())))
            .string();
    Points(state, std::make_unique<TTracingBackend>(std::make_unique<TNullBackend>(),
                                                    std::make_unique<TPortTrace>(path)));
    std::filesystem::remove(path);
}

} // namespace

BENCHMARK(BM_PortPointUntraced);
BENCHMARK(BM_PortPointTraced);
