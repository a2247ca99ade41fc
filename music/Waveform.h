// The song's amplitude curve: one signed byte per tick (1/100 s) from the song's start, at most an
// hour of it, drawn by the timeline ruler and used to set the end marker to the song's length.
//
// A decoder hands its PCM output to the curve through the output-module contract (IWaveOutput):
// Open with the format, Write with blocks of interleaved data, EndOfFile at the end. Write keeps
// one sample per tick: the first channel's most significant byte at the start of each tick.
//
// Threads: the decoder's thread calls Open, Write and EndOfFile; any thread may read Sample(),
// SampleCount() and MaxAmplitude() while the curve fills (the ruler draws a partly filled curve).
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

namespace corva {

// The output module a decoder writes its PCM data to.
class IWaveOutput {
public:
    IWaveOutput() = default;
    virtual ~IWaveOutput() = default;
    IWaveOutput(const IWaveOutput&) = delete;
    IWaveOutput& operator=(const IWaveOutput&) = delete;

    // The format of the data that follows: interleaved little-endian integer PCM, 8-bit unsigned
    // or 16-, 24- or 32-bit signed. False when the format cannot be taken (Write then ignores data).
    virtual bool Open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) = 0;
    // One block of data; blocks need not end on a sample boundary.
    virtual void Write(const uint8_t* data, size_t length) = 0;
    // How many bytes the decoder may write now: always plenty, so that it decodes at full speed.
    virtual int32_t CanWrite() const { return 10000000; }
    // True when no more data is wanted (the curve is full); the decoder may stop early.
    virtual bool Full() const { return false; }
    // The decoder reached the end of the file (or gave up).
    virtual void EndOfFile() = 0;
};

class TWaveform final : public IWaveOutput {
public:
    static constexpr int32_t MaxSamples = 360000; // one hour of ticks
    static constexpr int32_t SampleCapacity = 360002;
    // How the output module introduces itself to decoders.
    static constexpr const char* Description = "Corva amplitude curve";
    static constexpr int32_t Version = 16;
    static constexpr int32_t Identifier = 65537;

    TWaveform();

    bool Open(int32_t sampleRate, int32_t channels, int32_t bitsPerSample) override;
    void Write(const uint8_t* data, size_t length) override;
    bool Full() const override { return SampleCount() >= MaxSamples; }
    void EndOfFile() override;

    // Empties the curve (no song, or a new acquisition begins).
    void Clear();

    int32_t SampleCount() const { return sampleCount_.load(std::memory_order_acquire); }
    int8_t Sample(int32_t index) const {
        return index >= 0 && index < SampleCapacity ? samples_[size_t(index)].load(std::memory_order_relaxed)
                                                    : 0;
    }
    // Largest absolute sample value, computed by ComputeMaxAmplitude once the curve is complete.
    uint8_t MaxAmplitude() const { return maxAmplitude_.load(std::memory_order_relaxed); }
    void ComputeMaxAmplitude();
    // Bytes to skip in the next block before its first sample.
    int64_t Remainder() const { return remainder_; }

    bool AcquisitionDone() const { return done_.load(std::memory_order_acquire); }
    // Waits until EndOfFile, or until stop becomes true (checked every few milliseconds).
    void WaitDone(const std::atomic<bool>& stop);

private:
    void Append(int8_t value);

    std::unique_ptr<std::array<std::atomic<int8_t>, SampleCapacity>> samplesStore_;
    std::array<std::atomic<int8_t>, SampleCapacity>& samples_;
    std::atomic<int32_t> sampleCount_{0};
    std::atomic<uint8_t> maxAmplitude_{0};
    std::atomic<bool> done_{false};
    std::mutex doneMutex_;
    std::condition_variable doneCv_;

    // Format from Open; frameBytes_ == 0 while no usable format is open.
    int32_t rate_ = 0, channels_ = 0, bits_ = 0, frameBytes_ = 0;
    // Position of the next sample: the tick it belongs to, and its byte offset in the current
    // block (the carried remainder). Computed from the tick number, so rates that are not a
    // multiple of 100 keep exact time over the whole song.
    int64_t nextTick_ = 0;
    int64_t remainder_ = 0;
    std::array<uint8_t, 4> carry_{};
    int32_t carryLen_ = 0;
};

} // namespace corva
