#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "music/AudioBackend.h"

namespace corva {

namespace {

// Advances with the steady clock: the frames heard are the frames due since Start, up to the song's
// end. The song is pulled in small steps so that its end is noticed in time; a late decoder is
// caught up with by the next pull.
class TSilentBackend final : public IAudioBackend {
public:
    ~TSilentBackend() override { Stop(); }
    std::string Name() const override { return "silent (no sound device)"; }

    TResult Start(int32_t rate, int32_t channels, TRender render, TEnded ended) override {
        Stop();
        if (rate <= 0 || channels <= 0) return TResult::Fail({}, -1, "unusable sound format");
        rate_ = rate;
        channels_ = channels;
        render_ = std::move(render);
        ended_ = std::move(ended);
        songEnded_.store(false);
        delivered_.store(0);
        start_ = std::chrono::steady_clock::now();
        {
            std::lock_guard lock(mutex_);
            stop_ = false;
        }
        started_.store(true, std::memory_order_release);
        thread_ = std::thread([this] { Run(); });
        return TResult::Success();
    }

    void Stop() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        if (thread_.joinable()) thread_.join();
        started_.store(false, std::memory_order_release);
    }

    int64_t FramesPlayed() const override {
        if (!started_.load(std::memory_order_acquire)) return delivered_.load();
        // Until the song's end is known the clock runs on its own, even while the decoder is late.
        if (!songEnded_.load(std::memory_order_acquire)) return Due();
        return std::min(Due(), delivered_.load(std::memory_order_acquire));
    }

private:
    int64_t Due() const {
        const auto elapsed = std::chrono::steady_clock::now() - start_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count() * rate_ / 1000000000;
    }

    void Run() {
        std::vector<float> scratch;
        std::unique_lock lock(mutex_);
        while (!stop_) {
            lock.unlock();
            // Keep a few milliseconds ahead of the clock, like a device's buffer.
            const int64_t want = Due() + rate_ / 200 - delivered_.load(std::memory_order_relaxed);
            if (want > 0) {
                scratch.resize(size_t(want * channels_));
                const size_t got = render_(scratch.data(), size_t(want));
                delivered_.fetch_add(int64_t(got), std::memory_order_release);
                if (got < size_t(want) && ended_ && ended_())
                    songEnded_.store(true, std::memory_order_release);
            }
            lock.lock();
            cv_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_; });
        }
    }

    int32_t rate_ = 0, channels_ = 0;
    TRender render_;
    TEnded ended_;
    std::atomic<bool> songEnded_{false};
    std::chrono::steady_clock::time_point start_;
    std::atomic<int64_t> delivered_{0};
    std::atomic<bool> started_{false};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};

} // namespace

std::unique_ptr<IAudioBackend> MakeSilentBackend() {
    return std::make_unique<TSilentBackend>();
}

} // namespace corva
