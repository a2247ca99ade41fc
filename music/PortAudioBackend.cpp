/*
 * Plays a song's float frames through PortAudio's default output device and reports which frame is
 * being heard. Start opens a callback stream. On the audio thread, Callback pulls frames from the
 * render function and pads the rest of the buffer with silence. It then publishes an anchor, the
 * frame count before this buffer and the stream time that buffer reaches the speaker, under a
 * sequence counter. FramesPlayed, on another thread, reads that anchor consistently and
 * extrapolates with the stream clock. MakeDeviceBackend returns null with a reason when PortAudio
 * cannot start, finds no output device, or is not built in.
 */
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "music/AudioBackend.h"

#ifdef CORVA_HAVE_PORTAUDIO
#include <portaudio.h>
#endif

namespace corva {

#ifdef CORVA_HAVE_PORTAUDIO

namespace {

// PortAudio counts its users itself; this keeps one initialisation for the program's life once a
// device was found, and remembers a failed probe so that it is not repeated for every song.
bool PortAudioReady(std::string& why) {
    static std::once_flag once;
    static bool ready = false;
    static std::string reason;
    // The probe runs at most once per process; later calls only copy out the remembered outcome,
    // so a failed probe is reported again without retrying Pa_Initialize.
    std::call_once(once, [] {
        const PaError err = Pa_Initialize();
        if (err != paNoError) {
            reason = std::string("PortAudio: ") + Pa_GetErrorText(err);
            return;
        }
        // An initialisation without a default output device is undone at once, so PortAudio stays
        // initialised only when ready is true.
        if (Pa_GetDefaultOutputDevice() == paNoDevice) {
            reason = "PortAudio: no sound output device";
            Pa_Terminate();
            return;
        }
        ready = true;
    });
    // why is overwritten on every call; when ready it receives the reason that was never set.
    why = reason;
    return ready;
}

class TPortAudioBackend final : public IAudioBackend {
public:
    ~TPortAudioBackend() override { Stop(); }

    std::string Name() const override {
        const PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
        const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        std::string name = "PortAudio";
        if (api && api->name) name += std::string(" (") + api->name + ")";
        if (info && info->name) name += std::string(": ") + info->name;
        return name;
    }

    // Any running stream is stopped first. The counters and anchor are reset before the stream
    // opens, so FramesPlayed reads 0 until the first callback. The end callback is not used: the
    // stream runs on until Stop.
    TResult Start(int32_t rate, int32_t channels, TRender render, TEnded) override {
        Stop();
        render_ = std::move(render);
        rate_ = rate;
        channels_ = channels;
        delivered_.store(0);
        anchorFrame_.store(0);
        anchorTime_.store(-1.0);
        const PaDeviceIndex dev = Pa_GetDefaultOutputDevice();
        const PaDeviceInfo* info = dev == paNoDevice ? nullptr : Pa_GetDeviceInfo(dev);
        if (!info) return TResult::Fail({}, -1, "PortAudio: no sound output device");
        if (channels > info->maxOutputChannels)
            return TResult::Fail({}, -1, "PortAudio: the device has fewer channels than the song");
        PaStreamParameters out{};
        out.device = dev;
        out.channelCount = channels;
        out.sampleFormat = paFloat32;
        // The latency the stream actually gets is stored after it starts, for the callback's
        // fallback when the host gives no output time.
        out.suggestedLatency = info->defaultHighOutputLatency;
        PaError err = Pa_OpenStream(&stream_, nullptr, &out, double(rate), paFramesPerBufferUnspecified,
                                    paNoFlag, &TPortAudioBackend::Callback, this);
        if (err == paNoError) err = Pa_StartStream(stream_);
        if (err != paNoError) {
            if (stream_) Pa_CloseStream(stream_);
            stream_ = nullptr;
            return TResult::Fail({}, -1, std::string("PortAudio: ") + Pa_GetErrorText(err));
        }
        const PaStreamInfo* si = Pa_GetStreamInfo(stream_);
        latency_ = si ? si->outputLatency : 0.0;
        return TResult::Success();
    }

    void Stop() override {
        if (!stream_) return;
        // Abort rather than drain: stopping the song must be immediate.
        Pa_AbortStream(stream_);
        Pa_CloseStream(stream_);
        stream_ = nullptr;
    }

    // Without a stream this returns the frames delivered so far, which Start reset to 0.
    int64_t FramesPlayed() const override {
        const int64_t delivered = delivered_.load(std::memory_order_acquire);
        if (!stream_) return delivered;
        // The anchor says which song frame reaches the speaker at which stream time; the frame
        // heard now follows from the stream clock.
        int64_t frame = 0;
        double at = 0;
        // Seqlock read: an odd sequence means the callback is between its two increments, and a
        // sequence that changed during the reads means frame and time may come from different
        // buffers, so the loop retries.
        for (;;) {
            const uint32_t seq = seq_.load(std::memory_order_acquire);
            if (seq & 1) continue;
            frame = anchorFrame_.load(std::memory_order_relaxed);
            at = anchorTime_.load(std::memory_order_relaxed);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (seq_.load(std::memory_order_relaxed) == seq) break;
        }
        // Before the first callback the anchor time is still -1, so nothing has been heard.
        if (at < 0) return 0;
        const double now = Pa_GetStreamTime(stream_);
        // Example: anchor frame 44100 at stream time 10.0 s, now 10.25 s at 44100 Hz gives 44100 +
        // 11025 = 55125, then clamped to between 0 and the frames actually delivered.
        const auto heard = frame + int64_t(std::floor((now - at) * rate_));
        return std::clamp<int64_t>(heard, 0, delivered);
    }

private:
    static int Callback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags, void* user) {
        auto* self = static_cast<TPortAudioBackend*>(user);
        auto* out = static_cast<float*>(output);
        // render_ returns how many whole frames it filled; the rest of the buffer (an underrun or
        // the song's end) is zeroed so the device plays silence.
        const size_t got = self->render_(out, size_t(frames));
        std::fill(out + got * size_t(self->channels_), out + size_t(frames) * size_t(self->channels_), 0.0f);
        // Some host interfaces give no time of the output; then the latency they announced stands in.
        const double dac = time && time->outputBufferDacTime > 0
                               ? time->outputBufferDacTime
                               : (time ? time->currentTime : 0.0) + self->latency_;
        // The frame count before this buffer is the song frame that reaches the speaker at dac.
        // delivered_ is advanced only after the anchor is complete and the sequence is even again.
        const int64_t before = self->delivered_.load(std::memory_order_relaxed);
        self->seq_.fetch_add(1, std::memory_order_acq_rel);
        self->anchorFrame_.store(before, std::memory_order_relaxed);
        self->anchorTime_.store(dac, std::memory_order_relaxed);
        self->seq_.fetch_add(1, std::memory_order_release);
        self->delivered_.store(before + int64_t(got), std::memory_order_release);
        // The stream keeps running after the song ends, playing silence until Stop aborts it.
        return paContinue;
    }

    TRender render_;
    PaStream* stream_ = nullptr;
    int32_t rate_ = 0, channels_ = 0;
    double latency_ = 0;
    std::atomic<int64_t> delivered_{0};
    std::atomic<uint32_t> seq_{0};
    std::atomic<int64_t> anchorFrame_{0};
    std::atomic<double> anchorTime_{-1.0};
};

} // namespace

// Each call makes a new backend object; they share the one PortAudio initialisation made by the
// probe.
std::unique_ptr<IAudioBackend> MakeDeviceBackend(std::string& why) {
    if (!PortAudioReady(why)) return nullptr;
    return std::make_unique<TPortAudioBackend>();
}

#else

std::unique_ptr<IAudioBackend> MakeDeviceBackend(std::string& why) {
    why = "built without PortAudio";
    return nullptr;
}

#endif

} // namespace corva
