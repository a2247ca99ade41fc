/*
 * Records every parallel-port register write into a single-producer ring, and a background thread
 * turns the entries into text lines in a file. TTracingBackend forwards each write to an inner
 * backend and traces it too. Record only advances tail_. Drain writes up to a tail snapshot and
 * then publishes head_, so a slot is reused only after its entry is in the file. The mutex and
 * condition variables serve only the writer's sleeps, Flush's waits and shutdown.
 */
#include "output/devices/PortTrace.h"

#include <chrono>
#include <cstdlib>
#include <iostream>

namespace corva {

namespace {

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// start_ is taken first, so line times count from construction. If fopen fails, no ring is
// allocated and no thread starts; every other method then returns early on the null file.
TPortTrace::TPortTrace(const std::string& path) : path_(path), start_(NowNs()) {
    file_ = std::fopen(path.c_str(), "w");
    if (!file_) return;
    ring_.resize(RingEntries);
    writer_ = std::thread([this] { Run(); });
}

TPortTrace::~TPortTrace() {
    // The order matters: quit_ is set under the lock, the writer is woken and joined, and only
    // then is the file closed. This way the writer's last drain never touches a closed stream.
    if (!file_) return;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    writer_.join();
    std::fclose(file_);
    if (const int64_t lost = Lost(); lost > 0)
        std::cerr << "corva: parallel-port trace " << path_ << ": " << lost
                  << " register writes lost (the disk did not keep up)\n";
}

void TPortTrace::Record(int port, bool control, uint8_t value) {
    if (!file_) return;
    const uint64_t tail = tail_.load(std::memory_order_relaxed);
    // The counters only grow, so tail - head is the number of unwritten entries even after the
    // index wraps. With 131072 entries, tail 131072 and head 0 means full, and the write is
    // counted as lost instead of waited for.
    if (tail - head_.load(std::memory_order_acquire) >= ring_.size()) {
        lost_.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The mask works only because the ring size is a power of two. The release store below
    // publishes the entry to the writer's acquire load of tail_.
    ring_[tail & (ring_.size() - 1)] = {NowNs(), uint8_t(port & 1), uint8_t(control), value};
    tail_.store(tail + 1, std::memory_order_release);
}

void TPortTrace::Flush() {
    if (!file_) return;
    // The snapshot is taken before locking, so only writes recorded before the call are awaited.
    // Notifying wake_ cuts the writer's 5 ms sleep short, and quit_ ends the wait during shutdown.
    const uint64_t target = tail_.load(std::memory_order_acquire);
    std::unique_lock lock(mutex_);
    wake_.notify_all();
    drained_.wait(lock, [&] { return head_.load(std::memory_order_acquire) >= target || quit_; });
}

void TPortTrace::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        // quit_ is read before draining, so the final pass still writes everything recorded until
        // quit was set.
        const bool quit = quit_;
        lock.unlock();
        Drain(tail_.load(std::memory_order_acquire));
        lock.lock();
        drained_.notify_all();
        if (quit) break;
        // Often enough that someone watching the file sees the port's writes as they happen.
        wake_.wait_for(lock, std::chrono::milliseconds(5));
    }
}

void TPortTrace::Drain(uint64_t tail) {
    uint64_t head = head_.load(std::memory_order_relaxed);
    if (head == tail) return;
    char line[64];
    for (; head != tail; ++head) {
        const TEntry& e = ring_[head & (ring_.size() - 1)];
        // Example: a data write of 255 to port 0, recorded 2 500 000 ns after start, becomes "W
        // 2500 1 data ff".
        const int n =
            std::snprintf(line, sizeof line, "W %lld %d %s %02x\n", (long long)((e.Ns - start_) / 1000),
                          e.Port + 1, e.Control ? "control" : "data", unsigned(e.Value));
        if (!failed_ && std::fwrite(line, 1, size_t(n), file_) != size_t(n)) failed_ = true;
    }
    if (!failed_ && std::fflush(file_) != 0) failed_ = true;
    if (failed_ && !reported_) {
        reported_ = true;
        std::cerr << "corva: parallel-port trace " << path_ << ": the file could not be written\n";
    }
    head_.store(tail, std::memory_order_release);
}

// ---- the tracing backend

TTracingBackend::TTracingBackend(std::unique_ptr<IPortBackend> inner, std::unique_ptr<TPortTrace> trace)
    : inner_(std::move(inner)), trace_(std::move(trace)) {}

bool TTracingBackend::Open(int port, const std::string& device) {
    port &= 1;
    if (!inner_->Open(port, device))
        std::cerr << "corva: parallel port " << port + 1 << ": " << device
                  << " could not be opened; its writes go to the trace " << trace_->Path() << " only\n";
    open_[size_t(port)] = true;
    return true;
}

void TTracingBackend::Close(int port) {
    inner_->Close(port);
    open_[size_t(port & 1)] = false;
}

void TTracingBackend::WriteData(int port, uint8_t value) {
    // A port whose device did not open skips the inner write but is still traced.
    if (inner_->IsOpen(port)) inner_->WriteData(port, value);
    trace_->Record(port, false, value);
}

void TTracingBackend::WriteControl(int port, uint8_t value) {
    if (inner_->IsOpen(port)) inner_->WriteControl(port, value);
    trace_->Record(port, true, value);
}

std::unique_ptr<IPortBackend> MakePortBackend() {
    auto ppdev = std::make_unique<TPpdevBackend>();
    const char* path = std::getenv("CORVA_PARPORT_TRACE");
    if (!path || !*path) return ppdev;
    auto trace = std::make_unique<TPortTrace>(path);
    if (!trace->Ok()) {
        std::cerr << "corva: parallel-port trace " << path
                  << " could not be created; the ports are not traced\n";
        return ppdev;
    }
    return std::make_unique<TTracingBackend>(std::move(ppdev), std::move(trace));
}

} // namespace corva
