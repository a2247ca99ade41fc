// bench-libs: corva_core
// Framelist files: opening only the index against loading every frame, decoding against a raw
// read of the same bytes, and lazy loading of many small frames one by one.
//
// Each figure has its baseline in the same run; scripts/bench.sh prints the ratios.
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/Anim.h"

using namespace corva;

namespace {

constexpr int kManyFrames = 100000;
constexpr int kSmallFramePoints = 12;
constexpr int kBigFrames = 100;
constexpr int kBigFramePoints = 10000;

// The benchmark files, written once per run into a private folder and removed at exit.
struct TBenchFiles {
    std::filesystem::path dir;
    std::string many; // 100 000 small frames (.flm: the 11-byte files hold at most 65535)
    std::string big;  // few frames of many points
    int64_t bigRecords = 0;

    TBenchFiles() {
        const char* tmp = std::getenv("TMPDIR");
        dir =
            std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("corva-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        many = (dir / "many.flm").string();
        big = (dir / "big.flc").string();
        Write(many, kManyFrames, kSmallFramePoints);
        Write(big, kBigFrames, kBigFramePoints);
        bigRecords = std::filesystem::file_size(big) / 11;
    }
    ~TBenchFiles() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    // Circles in colour, each entered with a blanked jump, as drawn frames look.
    static void Write(const std::string& path, int frames, int points) {
        TAnim anim;
        for (int i = 0; i < frames; ++i) {
            TFrameObj* f = anim.AddFrame();
            const float cx = 1000 + float(i % 20) * 100, r = 300 + float(i % 7) * 50;
            for (int k = 0; k < points; ++k) {
                const double a = 2 * M_PI * k / (points - 1);
                const uint8_t status = (k == 0 || k % 500 == 499) ? 0 : 1;
                f->AddColorPoint(status, 0, cx + r * float(std::cos(a)), 2048 + r * float(std::sin(a)), 2048,
                                 uint8_t(k * 7), uint8_t(255 - k), uint8_t(i));
            }
        }
        if (!anim.SaveToFile(path)) std::abort();
    }
};

TBenchFiles& Files() {
    static TBenchFiles files;
    return files;
}

int64_t CountPoints(TAnim& anim) {
    int64_t points = 0;
    for (int32_t i = 0; i < anim.GetFrameCount(); ++i)
        points += anim.GetFrame(i)->GetCount();
    return points;
}

// Opening a file of 100 000 frames reads only the frame headers.
void BM_OpenIndexOnly(benchmark::State& state) {
    const std::string& path = Files().many;
    for (auto _ : state) {
        TAnim anim;
        if (!anim.LoadFromFile(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(anim.GetFrameCount());
    }
}

// Opening it and loading every frame.
void BM_OpenAndLoadAll(benchmark::State& state) {
    const std::string& path = Files().many;
    for (auto _ : state) {
        TAnim anim;
        if (!anim.LoadFromFile(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(CountPoints(anim));
    }
}

// Baseline of decoding: reading the same bytes in large blocks (from the page cache).
void BM_RawRead(benchmark::State& state) {
    const std::string& path = Files().big;
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        int64_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;) {
            total += got;
            benchmark::DoNotOptimize(buffer.data());
        }
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * Files().bigRecords);
}

// A second baseline: the raw read plus filling fresh point arrays of the size the decode
// produces, which is what any decoder into new frames pays for memory.
void BM_RawReadIntoFreshPoints(benchmark::State& state) {
    const std::string& path = Files().big;
    static const int64_t decoded = [&] {
        TAnim anim;
        if (!anim.LoadFromFile(path)) std::abort();
        return CountPoints(anim);
    }();
    const size_t perFrame = size_t(decoded / kBigFrames);
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int fd = ::open(path.c_str(), O_RDONLY);
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            benchmark::DoNotOptimize(buffer.data());
        ::close(fd);
        std::vector<std::vector<TFramePoint>> frames(kBigFrames);
        for (auto& f : frames) {
            f.resize(perFrame);
            benchmark::DoNotOptimize(f.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * Files().bigRecords);
}

// Full decode: index, then every frame's points (with the blank moves the reader adds).
void BM_DecodeAll(benchmark::State& state) {
    const std::string& path = Files().big;
    for (auto _ : state) {
        TAnim anim;
        if (!anim.LoadFromFile(path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(CountPoints(anim));
    }
    state.SetItemsProcessed(state.iterations() * Files().bigRecords);
}

// Lazy loading of 100 000 small frames one by one, as a player walking the list does.
void BM_LazyLoadOneByOne(benchmark::State& state) {
    const std::string& path = Files().many;
    int64_t opens = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto anim = std::make_unique<TAnim>();
        if (!anim->LoadFromFile(path)) state.SkipWithError("load failed");
        state.ResumeTiming();
        for (int32_t i = 0; i < anim->GetFrameCount(); ++i)
            benchmark::DoNotOptimize(anim->GetFrame(i)->GetPoint(0));
        state.PauseTiming();
        opens = anim->FrameInfo->Opens;
        anim.reset(); // freeing the frames is not part of loading them
        state.ResumeTiming();
    }
    state.SetLabel("opens=" + std::to_string(opens));
    state.SetItemsProcessed(state.iterations() * kManyFrames);
}

// What lazy loading would cost if it opened and closed the file for every frame: the same reads
// with an open, a status query and a close around each (no decoding).
void BM_ReopenPerFrame(benchmark::State& state) {
    const std::string& path = Files().many;
    const size_t frameBytes = 4 + size_t(kSmallFramePoints) * 12;
    std::vector<char> buffer(frameBytes);
    for (auto _ : state) {
        for (int i = 0; i < kManyFrames; ++i) {
            int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            ::fstat(fd, &st);
            benchmark::DoNotOptimize(
                ::pread(fd, buffer.data(), frameBytes, 4 + off_t(i) * off_t(frameBytes)));
            ::close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * kManyFrames);
}

// The same reads from a file kept open: the floor for the per-frame file access.
void BM_ReadPerFrameOpenFile(benchmark::State& state) {
    const std::string& path = Files().many;
    const size_t frameBytes = 4 + size_t(kSmallFramePoints) * 12;
    std::vector<char> buffer(frameBytes);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    for (auto _ : state) {
        for (int i = 0; i < kManyFrames; ++i)
            benchmark::DoNotOptimize(
                ::pread(fd, buffer.data(), frameBytes, 4 + off_t(i) * off_t(frameBytes)));
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations() * kManyFrames);
}

} // namespace

// Saving the loaded big framelist: the native writer, which finds the records that read back as
// each frame, against the ILDA writer of the same frames, which writes each point as it is.
void SaveLoadedBig(benchmark::State& state, const char* name) {
    TAnim anim;
    if (!anim.LoadFromFile(Files().big) || !anim.LoadAll()) std::abort();
    const std::string path = (Files().dir / name).string();
    for (auto _ : state)
        if (!anim.SaveToFile(path)) std::abort();
    state.SetItemsProcessed(state.iterations() * CountPoints(anim));
}
void BM_SaveNative(benchmark::State& state) {
    SaveLoadedBig(state, "save.flc");
}
void BM_SaveIldaBaseline(benchmark::State& state) {
    SaveLoadedBig(state, "save.ild");
}
BENCHMARK(BM_SaveNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveIldaBaseline)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenIndexOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAndLoadAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadIntoFreshPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LazyLoadOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReopenPerFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPerFrameOpenFile)->Unit(benchmark::kMillisecond);
