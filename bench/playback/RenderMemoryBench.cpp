// Peak memory of `corva-cli render` for a 10- and a 60-minute show (a generated framelist of 20
// frames played as a show, stretched to the length with --frame-rate), measured on the child
// process. The recording goes to the file as it is made, so the two peaks should be about equal:
// compare the 60-minute figure with the 10-minute one of the same run.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/Anim.h"
#include "core/Frame.h"

extern char** environ;

namespace corva {
namespace {

std::string Folder() {
    static const std::string folder = [] {
        const auto p = std::filesystem::temp_directory_path() / ("corva-bench-render-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        return p.string();
    }();
    return folder;
}

std::string Framelist() {
    static const std::string file = [] {
        TAnim anim;
        for (int i = 0; i < 20; ++i) {
            TFrameObj* f = anim.AddFrame();
            for (int k = 0; k < 600; ++k) {
                const double a = 6.2831853 * k / 600 + i * 0.1;
                f->AddColorPoint(k % 50 == 0 ? 0 : 1, 0, float(2048 + 1500 * std::cos(a)),
                                 float(2048 + 1500 * std::sin(2 * a)), 2048, uint8_t(k), 200, 50);
            }
        }
        const std::string path = Folder() + "/show.flx";
        anim.SaveToFile(path);
        return path;
    }();
    return file;
}

void BM_RenderPeakMemory(benchmark::State& state) {
    const int minutes = int(state.range(0));
    const std::string rate = std::to_string(20.0 / (minutes * 60.0));
    // 32-bit counts: an hour holds more frames than an ILDA file may.
    const std::string out = Folder() + "/out.flm";
    const std::string input = Framelist();
    double peakMb = 0;
    for (auto _ : state) {
        std::vector<std::string> args = {CORVA_CLI, "render", input, out, "--frame-rate", rate};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, CORVA_CLI, nullptr, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("corva-cli could not be started");
            return;
        }
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("corva-cli render failed");
            return;
        }
        peakMb = std::max(peakMb, double(usage.ru_maxrss) / 1024.0);
    }
    state.counters["peak_MB"] = peakMb;
    state.counters["out_MB"] = double(std::filesystem::file_size(out)) / 1e6;
}
BENCHMARK(BM_RenderPeakMemory)->Arg(10)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace corva
