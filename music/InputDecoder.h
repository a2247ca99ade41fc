// Decoders that turn a song file into PCM data for the amplitude curve, and the table of them.
//
// A decoder announces the file extensions it takes; Play starts decoding on the decoder's own
// thread, writing to the output module it was given and ending with EndOfFile (also when the file
// cannot be decoded, so that nobody waits for ever); Stop ends decoding early and joins.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "music/Waveform.h"

namespace corva {

class IInputDecoder {
public:
    IInputDecoder() = default;
    virtual ~IInputDecoder() = default;
    IInputDecoder(const IInputDecoder&) = delete;
    IInputDecoder& operator=(const IInputDecoder&) = delete;

    virtual std::string Description() const = 0;
    // Upper-case extensions without the dot, separated by ";" ("WAV;FLAC;OGG;MP3").
    virtual std::string Extensions() const = 0;
    virtual void Init() {}
    virtual void Quit() {}
    // Starts decoding file into output on the decoder's thread. False when decoding did not start
    // (EndOfFile has then been called already).
    virtual bool Play(const std::string& file, IWaveOutput& output) = 0;
    // Ends decoding and waits for the decoder's thread.
    virtual void Stop() = 0;
};

// Every format libsndfile reads: WAV, FLAC, Ogg Vorbis, MP3 and more. Hands 16-bit PCM on.
class TSndfileInputDecoder final : public IInputDecoder {
public:
    ~TSndfileInputDecoder() override;
    std::string Description() const override;
    std::string Extensions() const override;
    bool Play(const std::string& file, IWaveOutput& output) override;
    void Stop() override;
    // The reason the last decoding ended early, empty when it reached the end.
    std::string LastError() const;

private:
    void Run(std::string file, IWaveOutput* output);

    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex errorMutex_;
    std::string error_;
};

// The table of decoders (at most MaxDecoders) and the one acquisition that may run at a time.
class TWaveformAcquisition {
public:
    static constexpr size_t MaxDecoders = 20;

    explicit TWaveformAcquisition(TWaveform& waveform) : waveform_(waveform) {}
    ~TWaveformAcquisition();
    TWaveformAcquisition(const TWaveformAcquisition&) = delete;
    TWaveformAcquisition& operator=(const TWaveformAcquisition&) = delete;

    // Quits and drops every decoder, then loads the built-in ones.
    void LoadInputPlugins();
    // Adds a decoder into the first free slot (Init is called); false when the table is full.
    bool AddDecoder(std::unique_ptr<IInputDecoder> decoder);
    void UnloadDecoders();
    size_t DecoderCount() const { return decoders_.size(); }
    // The decoder for a file: the last added one whose extension list contains the file's
    // extension (upper case, without the dot). Null when none does.
    IInputDecoder* DecoderFor(const std::string& file) const;

    // Terminates a running acquisition, clears the curve and starts building it from file on the
    // acquisition thread. When the file is decoded, the curve's maximum is computed and onDone runs
    // on the acquisition thread with the sample count (the caller moves the end marker and redraws
    // the ruler on its own thread). False when no decoder takes the file.
    bool AcquireWaveform(const std::string& file, std::function<void(int32_t sampleCount)> onDone = {});
    // Ends a running acquisition and joins its thread (before the program shuts down).
    void Terminate();
    bool Running() const { return running_.load(std::memory_order_acquire); }

private:
    TWaveform& waveform_;
    std::vector<std::unique_ptr<IInputDecoder>> decoders_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> running_{false};
};

} // namespace corva
