// Where the song's sound goes: the sound device through PortAudio, or, without a device (servers,
// CI, a failing device), a silent backend that consumes the song in real time so that the song
// clock advances exactly as it would with sound.
//
// A backend pulls interleaved float frames from a render function on its own thread (the device's
// callback for PortAudio). FramesPlayed() is the number of song frames heard so far: for a device,
// the frames delivered minus those still in the output latency, so that the laser and the sound
// agree; for the silent backend, the frames due by the steady clock up to the song's end, so that a
// late decoder never slows the show.
//
// Threads: Start and Stop from one controlling thread; FramesPlayed from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Result.h"

namespace corva {

class IAudioBackend {
public:
    // Fills up to frames frames; returns the song frames written (fewer at the song's end or when
    // the decoder is late; the backend plays silence for the rest). Must not block.
    using TRender = std::function<size_t(float* out, size_t frames)>;
    // True once the song has delivered its last frame (a short render is then the end, not a
    // late decoder).
    using TEnded = std::function<bool()>;

    IAudioBackend() = default;
    virtual ~IAudioBackend() = default;
    IAudioBackend(const IAudioBackend&) = delete;
    IAudioBackend& operator=(const IAudioBackend&) = delete;

    // The backend's name for the user ("PortAudio: <device>" or "silent").
    virtual std::string Name() const = 0;
    virtual TResult Start(int32_t rate, int32_t channels, TRender render, TEnded ended) = 0;
    // No render call happens after Stop returns.
    virtual void Stop() = 0;
    virtual int64_t FramesPlayed() const = 0;
};

enum class TAudioChoice {
    Automatic, // the sound device when there is one, else silent
    Silent,    // always silent (tests, or "CORVA_AUDIO=silent" in the environment)
};

// A silent backend.
std::unique_ptr<IAudioBackend> MakeSilentBackend();
// The sound device's backend, or null (with why) when no device can be used.
std::unique_ptr<IAudioBackend> MakeDeviceBackend(std::string& why);

} // namespace corva
