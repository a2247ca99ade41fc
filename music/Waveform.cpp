#include "music/Waveform.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

namespace corva {

namespace {

// The curve's value of one sample: the most significant byte as a signed number, negative values
// rounded toward zero; 8-bit PCM is unsigned around 128.
int8_t SampleValue(const uint8_t* s, int32_t bytes) {
    if (bytes == 1) return int8_t(int32_t(s[0]) - 128);
    const auto v = int16_t(uint16_t(s[bytes - 2]) | uint16_t(uint16_t(s[bytes - 1]) << 8));
    const int32_t wide = v;
    return int8_t(wide < 0 ? (wide + 255) >> 8 : wide >> 8);
}

} // namespace

TWaveform::TWaveform()
    : samplesStore_(std::make_unique<std::array<std::atomic<int8_t>, SampleCapacity>>()),
      samples_(*samplesStore_) {
    Clear();
}

void TWaveform::Clear() {
    // Only Append writes samples, each at the count: those past it are still zero.
    const auto written = size_t(std::clamp(sampleCount_.load(std::memory_order_relaxed), 0, SampleCapacity));
    sampleCount_.store(0, std::memory_order_release);
    for (size_t i = 0; i < written; ++i)
        samples_[i].store(0, std::memory_order_relaxed);
    maxAmplitude_.store(0, std::memory_order_relaxed);
    done_.store(false, std::memory_order_release);
    nextTick_ = 0;
    remainder_ = 0;
    carryLen_ = 0;
}

bool TWaveform::Open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) {
    Clear();
    const bool ok = sampleRate > 0 && sampleRate <= 1000000 && channels > 0 && channels <= 1024 &&
                    (bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32);
    rate_ = ok ? sampleRate : 0;
    channels_ = ok ? channels : 0;
    bits_ = ok ? bitsPerSample : 0;
    frameBytes_ = ok ? bitsPerSample / 8 * channels : 0;
    return ok;
}

void TWaveform::Append(int8_t value) {
    const int32_t n = sampleCount_.load(std::memory_order_relaxed);
    if (n >= MaxSamples) return;
    samples_[size_t(n)].store(value, std::memory_order_relaxed);
    sampleCount_.store(n + 1, std::memory_order_release);
}

void TWaveform::Write(const uint8_t* data, size_t length) {
    if (frameBytes_ == 0 || data == nullptr) return;
    const int32_t sampleBytes = bits_ / 8;
    // The byte offset of tick k from the stream's start: whole sample frames, so that every
    // sample is read from the first channel however long the block is.
    const auto tickOffset = [this](int64_t tick) { return tick * rate_ / 100 * frameBytes_; };
    const auto len = int64_t(length);
    int64_t pos = remainder_;

    // A sample cut by the end of the previous block is completed from this one.
    if (carryLen_ > 0) {
        const int32_t need = sampleBytes - carryLen_;
        const int32_t take = int32_t(std::min<int64_t>(need, len));
        std::copy(data, data + take, carry_.begin() + carryLen_);
        carryLen_ += take;
        if (carryLen_ < sampleBytes) {
            remainder_ = pos - len;
            return;
        }
        carryLen_ = 0;
        Append(SampleValue(carry_.data(), sampleBytes));
        pos += tickOffset(nextTick_ + 1) - tickOffset(nextTick_);
        ++nextTick_;
    }

    while (pos + sampleBytes <= len && !Full()) {
        Append(SampleValue(data + pos, sampleBytes));
        pos += tickOffset(nextTick_ + 1) - tickOffset(nextTick_);
        ++nextTick_;
    }
    if (pos >= 0 && pos < len && !Full()) {
        carryLen_ = int32_t(len - pos);
        std::copy(data + pos, data + len, carry_.begin());
    }
    remainder_ = pos - len;
}

void TWaveform::EndOfFile() {
    {
        std::lock_guard lock(doneMutex_);
        done_.store(true, std::memory_order_release);
    }
    doneCv_.notify_all();
}

void TWaveform::WaitDone(const std::atomic<bool>& stop) {
    std::unique_lock lock(doneMutex_);
    while (!done_.load(std::memory_order_acquire) && !stop.load(std::memory_order_acquire))
        doneCv_.wait_for(lock, std::chrono::milliseconds(5));
}

void TWaveform::ComputeMaxAmplitude() {
    int32_t best = 0;
    const int32_t n = SampleCount();
    for (int32_t i = 0; i < n; ++i)
        best = std::max(best, std::abs(int32_t(Sample(i))));
    maxAmplitude_.store(uint8_t(std::min(best, 255)), std::memory_order_relaxed);
}

} // namespace corva
