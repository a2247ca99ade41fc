// The program's own song player: decodes a song file with libsndfile and plays it through the
// sound device, or silently in real time when there is none. It does what the program needs of a
// media player: open a file, play (optionally up to an end), stop, seek, and report the position
// in milliseconds of the sound heard right now.
//
// Decoding runs on a feeder thread into a ring buffer; the device's callback only copies from the
// ring, so it never waits on the disk or the decoder.
//
// Threads: every operation may be called from any thread; they are serialised by a mutex that is
// never held while waiting on the device for more than a stream stop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Result.h"
#include "music/AudioBackend.h"
#include "music/SongDecoder.h"

namespace corva {

// The media player the song state drives. Positions are in its time format: milliseconds for song
// files, packed tracks-minutes-seconds-frames (see CdTime.h) for audio-CD tracks.
class ISongDevice {
public:
    ISongDevice() = default;
    virtual ~ISongDevice() = default;
    ISongDevice(const ISongDevice&) = delete;
    ISongDevice& operator=(const ISongDevice&) = delete;

    virtual TResult Open(const std::string& file) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    // Plays from the current position; with toMs ≥ 0 playback ends there.
    virtual bool Play(int64_t to = -1) = 0;
    virtual bool Stop() = 0;
    virtual bool Seek(int64_t position) = 0;
    virtual int64_t Position() = 0;
    virtual bool IsPlaying() = 0;
    virtual int64_t LengthMs() const = 0;
    // Which backend plays the sound, for the user.
    virtual std::string BackendName() const = 0;
};

class TSongPlayer final : public ISongDevice {
public:
    explicit TSongPlayer(TAudioChoice choice = TAudioChoice::Automatic);
    ~TSongPlayer() override;

    TResult Open(const std::string& file) override;
    void Close() override;
    bool IsOpen() const override;
    bool Play(int64_t toMs = -1) override;
    bool Stop() override;
    bool Seek(int64_t ms) override;
    int64_t Position() override;
    bool IsPlaying() override;
    int64_t LengthMs() const override;
    std::string BackendName() const override;

private:
    bool PlayLocked(int64_t toMs);
    int64_t PositionFramesLocked();
    void StopLocked();
    void Feed();
    size_t Render(float* out, size_t frames);
    std::unique_ptr<IAudioBackend> ChooseBackend();

    TAudioChoice choice_;
    mutable std::mutex mutex_;
    TSongDecoder decoder_;
    std::string file_;
    std::unique_ptr<IAudioBackend> backend_;
    std::string backendName_;
    bool playing_ = false;
    int64_t startFrame_ = 0; // song frame where the current play began
    int64_t stopFrame_ = 0;  // position while stopped
    int64_t endFrame_ = -1;  // where the current play ends, -1 for the song's end

    // The ring buffer between the feeder thread (writer) and the backend (reader).
    std::vector<float> ring_;
    size_t ringFrames_ = 0;
    std::atomic<uint64_t> written_{0}, read_{0};
    std::atomic<bool> feedEnded_{false}; // the decoder delivered its last frame
    std::atomic<bool> feedStop_{false};
    std::mutex feedMutex_;
    std::condition_variable feedCv_;
    std::thread feeder_;
};

} // namespace corva
