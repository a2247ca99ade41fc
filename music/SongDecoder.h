// Reading a song file with libsndfile: WAV, FLAC, Ogg Vorbis, MP3 and the other formats it knows,
// whatever their sample format (8-, 16-, 24-, 32-bit integer or floating point), delivered as
// interleaved float or 16-bit frames.
//
// Open checks what the file claims before anything trusts it: a file that is not audio, has no
// channels, an absurd channel count or sample rate gives a clear error with the file name. Reads
// stop at the real end of the data even when the header claims more.
//
// Threads: one decoder belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Result.h"

struct sf_private_tag;

namespace corva {

class TSongDecoder {
public:
    static constexpr int32_t MaxChannels = 64;
    static constexpr int32_t MaxRate = 768000;

    TSongDecoder() = default;
    ~TSongDecoder();
    TSongDecoder(const TSongDecoder&) = delete;
    TSongDecoder& operator=(const TSongDecoder&) = delete;

    TResult Open(const std::string& file);
    // Opens a song held in memory (the bytes must outlive the decoder); name is used in errors.
    TResult OpenMemory(const uint8_t* data, size_t size, const std::string& name);
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    int32_t Rate() const { return rate_; }
    int32_t Channels() const { return channels_; }
    // Frames the header announces; the real data may end earlier.
    int64_t Frames() const { return frames_; }
    // True when the song's data are floating point (or a codec that decodes to it): reading such
    // data as integers would not scale them, so they are read as float.
    bool FloatData() const { return floatData_; }
    // Length in milliseconds as announced.
    int64_t LengthMs() const { return rate_ > 0 ? frames_ * 1000 / rate_ : 0; }

    // Reads up to frames whole frames into out (frames × Channels() values); returns the frames
    // read, 0 at the end of the data or on a decoding error.
    int64_t ReadFloat(float* out, int64_t frames);
    int64_t ReadShort(int16_t* out, int64_t frames);
    // Moves to a frame; false when the format cannot seek there.
    bool Seek(int64_t frame);
    // libsndfile's description of the last error, when a read ended early.
    std::string LastError() const;

    // What the built-in formats are called: the upper-case extensions libsndfile reads,
    // separated by ";".
    static std::string KnownExtensions();

private:
    TResult Check(const std::string& name);

    sf_private_tag* file_ = nullptr;
    int32_t rate_ = 0, channels_ = 0;
    int64_t frames_ = 0;
    bool floatData_ = false;
    // For songs in memory.
    const uint8_t* memData_ = nullptr;
    int64_t memSize_ = 0, memPos_ = 0;

    friend struct TMemoryIo;
};

} // namespace corva
