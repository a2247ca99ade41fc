// bench-libs: corva_core
// ILDA reading: a full decode against a raw read of the same bytes, opening a file of 100 000
// sections (index only), and the memory an opened 1 GB file holds before any frame is used.
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/Anim.h"

using namespace corva;

namespace {

// The process id in the name keeps concurrent runs from sharing files.
std::string TempName(const char* what) {
    return "/tmp/corva-bench-" + std::to_string(::getpid()) + "-" + what + ".ild";
}

// Appends one 32-byte section header: "ILDA", the format code in byte 7, a name field, then the
// record count and frame number each as two bytes, high byte first. Both are cut to 16 bits, so in
// the 100 000-section file the frame numbers wrap after 65535.
void Header(std::vector<uint8_t>& b, int format, int records, int frame) {
    const uint8_t h[32] = {'I',
                           'L',
                           'D',
                           'A',
                           0,
                           0,
                           0,
                           uint8_t(format),
                           'b',
                           'e',
                           'n',
                           'c',
                           'h',
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
                           uint8_t(records >> 8),
                           uint8_t(records),
                           uint8_t(frame >> 8),
                           uint8_t(frame),
                           0,
                           0,
                           0,
                           0};
    b.insert(b.end(), h, h + 32);
}

// frames x points format-5 records on a circle-ish path, with a closing header.
std::string MakeFile(const char* what, int frames, int points) {
    const std::string name = TempName(what);
    std::vector<uint8_t> b;
    // Reserves the exact final size: 32 + 8 × points per frame, plus the closing header.
    b.reserve(size_t(frames) * (32 + 8 * size_t(points)) + 32);
    for (int i = 0; i < frames; ++i) {
        Header(b, 5, points, i);
        for (int k = 0; k < points; ++k) {
            // Keeps x and y within -30000..29999, so they fit the signed 16-bit fields. For
            // example, k = 1000, i = 0 gives x = 7000.
            const int x = (k * 37 + i) % 60000 - 30000, y = (k * 53) % 60000 - 30000;
            // Each record holds x and y (high byte first), a status byte set to 0x40 on every
            // seventh point, and three colour bytes taken from k, i and 200.
            const uint8_t rec[8] = {uint8_t(x >> 8),
                                    uint8_t(x),
                                    uint8_t(y >> 8),
                                    uint8_t(y),
                                    uint8_t(k % 7 == 0 ? 0x40 : 0),
                                    uint8_t(k),
                                    uint8_t(i),
                                    200};
            b.insert(b.end(), rec, rec + 8);
        }
    }
    // A header with zero records closes the file.
    Header(b, 5, 0, 0);
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), f);
    std::fclose(f);
    return name;
}

// Baseline: the same bytes read into fresh memory through the same reader, as a reader that
// took the whole file at once would. Argument 0: the decoded file; 1: the file of 100 000 sections.
void BM_RawRead(benchmark::State& state) {
    // Argument 0 writes 500 frames of 2000 points; argument 1 writes 100 000 sections of 4 points.
    const std::string name =
        state.range(0) == 0 ? MakeFile("raw", 500, 2000) : MakeFile("rawindex", 100000, 4);
    int64_t size = 0;
    for (auto _ : state) {
        TReadFile file;
        if (!file.Open(name)) state.SkipWithError("open");
        // The whole file is read in one ReadAt into a buffer of exactly its size.
        std::vector<uint8_t> bytes(size_t(file.Size()));
        if (!file.ReadAt(0, bytes.data(), bytes.size())) state.SkipWithError("read");
        benchmark::DoNotOptimize(bytes.data());
        size = file.Size();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * size);
    std::remove(name.c_str());
}
BENCHMARK(BM_RawRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_IldaFullDecode(benchmark::State& state) {
    const std::string name = MakeFile("decode", 500, 2000);
    for (auto _ : state) {
        TAnim anim;
        if (!anim.LoadFromFile(name)) state.SkipWithError("load");
        int64_t points = 0;
        for (int32_t i = 0; i < anim.GetFrameCount(); ++i)
            points += anim.GetFrame(i)->GetCount();
        benchmark::DoNotOptimize(points);
    }
    // Bytes are taken from the layout: 500 × (32 + 16 000) + 32 = 8 016 032.
    state.SetBytesProcessed(int64_t(state.iterations()) * (500 * (32 + 8 * 2000) + 32));
    std::remove(name.c_str());
}
BENCHMARK(BM_IldaFullDecode)->Unit(benchmark::kMillisecond);

void BM_IldaIndex100kSections(benchmark::State& state) {
    const std::string name = MakeFile("index", 100000, 4);
    for (auto _ : state) {
        TAnim anim;
        // A frame count other than 100 000 counts as a failed load, so a short index cannot pass
        // as fast.
        if (!anim.LoadFromFile(name) || anim.GetFrameCount() != 100000) state.SkipWithError("load");
        benchmark::DoNotOptimize(anim.Frames.data());
    }
    std::remove(name.c_str());
}
BENCHMARK(BM_IldaIndex100kSections)->Unit(benchmark::kMillisecond);

// A sparse 1 GB file: 65535-record frames whose record bytes are holes (zeros on reading), so
// the disk holds almost nothing. Reports the heap the opened framelist holds.
void BM_IldaOpen1GB(benchmark::State& state) {
    const std::string name = TempName("1gb");
    const int64_t section = 32 + 8 * 65535;
    // Each section is 32 + 524 280 = 524 312 bytes, so 2^30 / 524 312 gives 2047 frames.
    const int64_t frames = (int64_t(1) << 30) / section;
    {
        int fd = ::open(name.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        for (int64_t i = 0; i < frames; ++i) {
            std::vector<uint8_t> h;
            Header(h, 5, 65535, int(i));
            // Only the headers are written, each at its section's offset, so the record bytes
            // between them stay holes.
            if (::pwrite(fd, h.data(), h.size(), i * section) != 32) state.SkipWithError("write");
        }
        std::vector<uint8_t> end;
        Header(end, 5, 0, 0);
        if (::pwrite(fd, end.data(), end.size(), frames * section) != 32) state.SkipWithError("write");
        ::close(fd);
    }
    size_t held = 0;
    for (auto _ : state) {
        // The change in the heap's in-use bytes is read while the framelist is still open. The
        // reported figure is the one from the last iteration.
        const size_t before = mallinfo2().uordblks;
        TAnim anim;
        if (!anim.LoadFromFile(name) || anim.GetFrameCount() != frames) state.SkipWithError("load");
        held = mallinfo2().uordblks - before;
        benchmark::DoNotOptimize(anim.Frames.data());
    }
    state.counters["heldBytes"] = double(held);
    // File size: 2047 × 524 312 + 32 bytes.
    state.counters["fileBytes"] = double(frames * section + 32);
    std::remove(name.c_str());
}
// Fixed at three iterations.
BENCHMARK(BM_IldaOpen1GB)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
