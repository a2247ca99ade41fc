// A trace of the parallel ports' register writes, for machines without a port and for checking a
// DAC board's protocol: with CORVA_PARPORT_TRACE=FILE every write also goes to FILE as one line
//
//     W <microseconds since the trace began> <port 1|2> <data|control> <value, two hex digits>
//
// The point path only stores the write into a fixed ring (no allocation, no lock, no system call
// but the clock); a writer thread drains the ring to the file every few milliseconds. When the disk
// falls so far behind that the ring is full, writes are counted as lost rather than waited for,
// and the count is said on stderr when the trace closes.
//
// Threads: one thread records at a time (the parallel output's lock sees to that); Flush and the
// destructor come from any other thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/devices/ParallelPort.h"

namespace corva {

class TPortTrace {
public:
    // About half a second of the busiest board (61 writes a point on two ports at 60 000 points a
    // second) between two drains of the writer; seconds of a usual one.
    static constexpr size_t RingEntries = size_t(1) << 17;

    // Creates (or empties) the file; Ok() is false when that failed, and nothing is recorded.
    explicit TPortTrace(const std::string& path);
    // Writes what is left and closes the file.
    ~TPortTrace();
    TPortTrace(const TPortTrace&) = delete;
    TPortTrace& operator=(const TPortTrace&) = delete;

    bool Ok() const { return file_ != nullptr; }
    const std::string& Path() const { return path_; }

    // port 0 or 1.
    void Record(int port, bool control, uint8_t value);
    // Returns once everything recorded before the call is in the file.
    void Flush();
    int64_t Lost() const { return lost_.load(std::memory_order_relaxed); }

private:
    struct TEntry {
        int64_t Ns;
        uint8_t Port, Control, Value;
    };
    void Run();
    // Writer thread: writes the entries up to tail into the file.
    void Drain(uint64_t tail);

    std::string path_;
    std::FILE* file_ = nullptr;
    int64_t start_ = 0;
    std::vector<TEntry> ring_;
    alignas(64) std::atomic<uint64_t> head_{0}; // written by the writer once in the file
    alignas(64) std::atomic<uint64_t> tail_{0}; // written by the recording thread
    std::atomic<int64_t> lost_{0};
    bool failed_ = false, reported_ = false; // the file could not be written (said once)
    std::mutex mutex_;
    std::condition_variable wake_, drained_;
    bool quit_ = false;
    std::thread writer_;
};

// A port backend whose writes also go to a trace. A port counts as open once asked to open, even
// when its device is not there: the trace alone is then the port's output.
class TTracingBackend final : public IPortBackend {
public:
    TTracingBackend(std::unique_ptr<IPortBackend> inner, std::unique_ptr<TPortTrace> trace);
    bool Open(int port, const std::string& device) override;
    void Close(int port) override;
    bool IsOpen(int port) const override { return open_[size_t(port & 1)]; }
    void WriteData(int port, uint8_t value) override;
    void WriteControl(int port, uint8_t value) override;
    intptr_t Handle() const override { return inner_->Handle(); }
    void Flush() override { trace_->Flush(); }
    IPortBackend& Inner() { return *inner_; }
    TPortTrace& Trace() { return *trace_; }

private:
    std::unique_ptr<IPortBackend> inner_;
    std::unique_ptr<TPortTrace> trace_;
    std::array<bool, 2> open_{};
};

// The program's backend: ppdev, traced into the file CORVA_PARPORT_TRACE names when it is set.
std::unique_ptr<IPortBackend> MakePortBackend();

} // namespace corva
