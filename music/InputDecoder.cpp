/*
 * Decodes a song file on a thread of its own into 16-bit PCM for an IWaveOutput, and runs one
 * curve acquisition at a time over a table of such decoders. TWaveformAcquisition picks a decoder
 * by the file's extension and starts a thread that has the decoder fill the shared TWaveform. That
 * thread waits for the curve, stops the decoder, then computes the maximum and reports the sample
 * count. Play and AcquireWaveform first stop any earlier run, because assigning to a joinable
 * std::thread would terminate the program. Stop and Terminate set an atomic flag and then join.
 */
#include "music/InputDecoder.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <filesystem>

#include "music/SongDecoder.h"

namespace corva {

// Joins a running decoding thread so that Run never outlives the fields it writes (stop_, error_).
TSndfileInputDecoder::~TSndfileInputDecoder() {
    Stop();
}

std::string TSndfileInputDecoder::Description() const {
    return "libsndfile decoder";
}

std::string TSndfileInputDecoder::Extensions() const {
    return TSongDecoder::KnownExtensions();
}

std::string TSndfileInputDecoder::LastError() const {
    std::lock_guard lock(errorMutex_);
    return error_;
}

bool TSndfileInputDecoder::Play(const std::string& file, IWaveOutput& output) {
    // Ends and joins any earlier decoding, so each decoder has at most one thread and thread_ is
    // free to be assigned.
    Stop();
    stop_.store(false);
    {
        std::lock_guard lock(errorMutex_);
        error_.clear();
    }
    // Run gets a pointer to output, so output must outlive the thread until Stop returns or
    // EndOfFile has been called.
    thread_ = std::thread(&TSndfileInputDecoder::Run, this, file, &output);
    // Always true: a file that cannot be opened is reported later, through EndOfFile and
    // LastError.
    return true;
}

void TSndfileInputDecoder::Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void TSndfileInputDecoder::Run(std::string file, IWaveOutput* output) {
    TSongDecoder decoder;
    const TResult opened = decoder.Open(file);
    // The output is always opened at 16 bits, whatever the file's own depth, to match the
    // conversion below.
    if (!opened || !output->Open(decoder.Rate(), decoder.Channels(), 16)) {
        std::lock_guard lock(errorMutex_);
        // "unusable format" is the case where the file opened but the output refused its rate or
        // channel count.
        error_ = opened ? "unusable format" : opened.Describe();
        output->EndOfFile();
        return;
    }
    // Blocks of about a tenth of a second, handed on as little-endian 16-bit bytes. Integer songs
    // are read as 16-bit directly; floating-point ones as float (libsndfile scales them to -1..1)
    // and converted here, because reading them as integers would not scale them.
    const int64_t frames = std::max<int64_t>(decoder.Rate() / 10, 1);
    // Values per block is frames times channels; at 44100 Hz stereo that is 4410 frames and 8820
    // values.
    const size_t values = size_t(frames * decoder.Channels());
    std::vector<int16_t> pcm(values);
    std::vector<float> floats(decoder.FloatData() ? values : 0);
    // The byte buffer is only needed on big-endian hosts; on little-endian ones the int16 array is
    // written as it is.
    std::vector<uint8_t> bytes(std::endian::native == std::endian::little ? 0 : values * 2);
    // A full output ends decoding just as a stop request does.
    while (!stop_.load(std::memory_order_relaxed) && !output->Full()) {
        const int64_t got = decoder.FloatData() ? decoder.ReadFloat(floats.data(), frames)
                                                : decoder.ReadShort(pcm.data(), frames);
        // Zero or fewer frames means the end of the file or a read error; the error is picked up
        // after the loop.
        if (got <= 0) break;
        const size_t n = size_t(got * decoder.Channels());
        if (decoder.FloatData()) {
            for (size_t i = 0; i < n; ++i) {
                const float x = floats[i];
                // NaN and values beyond full scale are limited (NaN to the bottom).
                const float y = !(x >= -1.0f) ? -1.0f : x > 1.0f ? 1.0f : x;
                // Scaled by 32767, so full scale gives -32767..32767; for example 0.5 becomes
                // lrint(16383.5), which is 16384.
                pcm[i] = int16_t(std::lrint(y * 32767.0f));
            }
        }
        if constexpr (std::endian::native == std::endian::little) {
            output->Write(reinterpret_cast<const uint8_t*>(pcm.data()), n * 2);
        } else {
            for (size_t i = 0; i < n; ++i) {
                // Low byte first, matching the little-endian layout written directly on other
                // hosts.
                bytes[2 * i] = uint8_t(uint16_t(pcm[i]) & 0xff);
                bytes[2 * i + 1] = uint8_t(uint16_t(pcm[i]) >> 8);
            }
            output->Write(bytes.data(), n * 2);
        }
    }
    // Only a decoder error sets error_; a stopped or completed run leaves it empty, as Play
    // cleared it.
    if (std::string why = decoder.LastError(); !why.empty()) {
        std::lock_guard lock(errorMutex_);
        error_ = file + ": " + why;
    }
    // Reached on every path out of the loop, so anyone waiting on the output is released.
    output->EndOfFile();
}

TWaveformAcquisition::~TWaveformAcquisition() {
    Terminate();
    UnloadDecoders();
}

// Terminates first, because the acquisition thread may still be calling a decoder that is about to
// be destroyed.
void TWaveformAcquisition::UnloadDecoders() {
    Terminate();
    for (auto& d : decoders_)
        d->Quit();
    decoders_.clear();
}

void TWaveformAcquisition::LoadInputPlugins() {
    UnloadDecoders();
    AddDecoder(std::make_unique<TSndfileInputDecoder>());
}

bool TWaveformAcquisition::AddDecoder(std::unique_ptr<IInputDecoder> decoder) {
    // A null decoder or a full table is rejected without calling Init.
    if (!decoder || decoders_.size() >= MaxDecoders) return false;
    decoder->Init();
    decoders_.push_back(std::move(decoder));
    return true;
}

IInputDecoder* TWaveformAcquisition::DecoderFor(const std::string& file) const {
    // "song.flac" gives ".flac", then "flac", then "FLAC" for matching against the upper-case
    // lists.
    std::string ext = std::filesystem::path(file).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    if (ext.empty()) return nullptr;
    // Searches from the back, so a decoder added later wins over an earlier one that lists the
    // same extension.
    for (auto it = decoders_.rbegin(); it != decoders_.rend(); ++it)
        if ((*it)->Extensions().find(ext) != std::string::npos) return it->get();
    return nullptr;
}

void TWaveformAcquisition::Terminate() {
    // Release order, so the decoder loop and WaitDone see the request before the join.
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    // Cleared after the join, because a terminated thread skips its own clearing path only when it
    // never ran.
    running_.store(false, std::memory_order_release);
}

bool TWaveformAcquisition::AcquireWaveform(const std::string& file, std::function<void(int32_t)> onDone) {
    Terminate();
    // The curve is cleared even when no decoder takes the file, so the ruler then shows nothing.
    waveform_.Clear();
    IInputDecoder* decoder = DecoderFor(file);
    if (!decoder) return false;
    stop_.store(false, std::memory_order_release);
    running_.store(true, std::memory_order_release);
    // Captures the raw decoder owned by decoders_; UnloadDecoders terminates this thread before
    // dropping decoders.
    thread_ = std::thread([this, decoder, file, onDone = std::move(onDone)] {
        decoder->Play(file, waveform_);
        // stop_ is handed to the wait so that Terminate can end it; the decoder is stopped
        // afterwards in either case.
        waveform_.WaitDone(stop_);
        decoder->Stop();
        // A terminated acquisition neither computes the maximum nor calls onDone.
        if (!stop_.load(std::memory_order_acquire)) {
            waveform_.ComputeMaxAmplitude();
            if (onDone) onDone(waveform_.SampleCount());
        }
        running_.store(false, std::memory_order_release);
    });
    return true;
}

} // namespace corva
