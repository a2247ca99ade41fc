/*
 * Plays an opened song through an audio backend and reports the play position in milliseconds.
 * Play seeks the decoder to the stop frame and fills a ring buffer on the calling thread. A feeder
 * thread then keeps the ring topped up while the backend's render callback drains it. written_ and
 * read_ are ever-growing frame counts whose difference is the fill. Public methods take mutex_,
 * and stopping goes through StopLocked, which keeps the heard position as the next start.
 */
#include "music/SongPlayer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace corva {

TSongPlayer::TSongPlayer(TAudioChoice choice) : choice_(choice) {
    // CORVA_AUDIO set to "silent" overrides the constructor's choice.
    if (const char* env = std::getenv("CORVA_AUDIO"); env && std::strcmp(env, "silent") == 0)
        choice_ = TAudioChoice::Silent;
}

TSongPlayer::~TSongPlayer() {
    std::lock_guard lock(mutex_);
    StopLocked();
}

TResult TSongPlayer::Open(const std::string& file) {
    std::lock_guard lock(mutex_);
    // Opening stops any playing song and makes the new one start from frame 0; a failed open
    // clears file_ and leaves the decoder closed.
    StopLocked();
    stopFrame_ = 0;
    file_ = file;
    TResult r = decoder_.Open(file);
    if (!r) file_.clear();
    return r;
}

void TSongPlayer::Close() {
    std::lock_guard lock(mutex_);
    StopLocked();
    decoder_.Close();
    file_.clear();
    stopFrame_ = 0;
}

bool TSongPlayer::IsOpen() const {
    std::lock_guard lock(mutex_);
    return decoder_.IsOpen();
}

int64_t TSongPlayer::LengthMs() const {
    std::lock_guard lock(mutex_);
    return decoder_.LengthMs();
}

std::string TSongPlayer::BackendName() const {
    std::lock_guard lock(mutex_);
    return backendName_;
}

std::unique_ptr<IAudioBackend> TSongPlayer::ChooseBackend() {
    std::unique_ptr<IAudioBackend> backend;
    // why starts as "by request" so that a silent choice is labelled "silent (by request)";
    // otherwise the device factory fills in its reason.
    std::string why = "by request";
    if (choice_ != TAudioChoice::Silent) backend = MakeDeviceBackend(why);
    if (backend) {
        backendName_ = backend->Name();
        return backend;
    }
    backendName_ = "silent (" + why + ")";
    return MakeSilentBackend();
}

bool TSongPlayer::Play(int64_t toMs) {
    std::lock_guard lock(mutex_);
    return PlayLocked(toMs);
}

// Plays from stopFrame_, and a negative toMs plays to the end. Example: toMs 2500 at 44100 Hz sets
// endFrame_ to 110250.
bool TSongPlayer::PlayLocked(int64_t toMs) {
    if (!decoder_.IsOpen()) return false;
    StopLocked();
    const int32_t rate = decoder_.Rate(), channels = decoder_.Channels();
    startFrame_ = stopFrame_;
    endFrame_ = toMs >= 0 ? toMs * rate / 1000 : -1;
    if (!decoder_.Seek(startFrame_)) return false;

    // Half a second of sound between the decoder and the device.
    ringFrames_ = size_t(std::max(rate / 2, 1024));
    ring_.assign(ringFrames_ * size_t(channels), 0.0f);
    written_.store(0);
    read_.store(0);
    feedEnded_.store(false);
    feedStop_.store(false);
    Feed(); // the first fill, so that the device starts with sound rather than a gap
    feeder_ = std::thread([this] {
        std::unique_lock feedLock(feedMutex_);
        // The feeder wakes every 5 ms, or at once when feedStop_ is set, and exits when the feed
        // has ended.
        while (!feedStop_.load() && !feedEnded_.load()) {
            feedLock.unlock();
            Feed();
            feedLock.lock();
            feedCv_.wait_for(feedLock, std::chrono::milliseconds(5), [this] { return feedStop_.load(); });
        }
    });

    const auto render = [this](float* out, size_t frames) { return Render(out, frames); };
    // The backend counts the song as ended once the feed has ended and every frame written has
    // been rendered.
    const auto ended = [this] {
        return feedEnded_.load(std::memory_order_acquire) &&
               written_.load(std::memory_order_acquire) == read_.load(std::memory_order_acquire);
    };
    backend_ = ChooseBackend();
    TResult started = backend_->Start(rate, channels, render, ended);
    if (!started) {
        // A device that refuses the song's format still leaves the clock running, silently.
        backendName_ = "silent (" + started.Message + ")";
        backend_ = MakeSilentBackend();
        started = backend_->Start(rate, channels, render, ended);
    }
    // If even the silent backend refuses, the feeder is stopped and joined before returning, so no
    // feeder thread outlives a failed start.
    if (!started) {
        feedStop_.store(true);
        feedCv_.notify_all();
        if (feeder_.joinable()) feeder_.join();
        backend_.reset();
        return false;
    }
    playing_ = true;
    return true;
}

// Writes into the ring and is the only writer of written_: first on the thread calling PlayLocked,
// then on the feeder. Chunks are a twentieth of a second, at least 256 frames, and a read waits
// until at least half a chunk is free. Each read stops at the ring's physical end, so the next
// pass continues at index 0.
void TSongPlayer::Feed() {
    const int32_t channels = decoder_.Channels();
    const size_t chunk = std::max<size_t>(size_t(decoder_.Rate() / 20), 256);
    while (!feedStop_.load(std::memory_order_relaxed) && !feedEnded_.load(std::memory_order_relaxed)) {
        const uint64_t w = written_.load(std::memory_order_relaxed);
        const size_t space = ringFrames_ - size_t(w - read_.load(std::memory_order_acquire));
        if (space < chunk / 2) return;
        int64_t want = int64_t(std::min(space, chunk));
        const size_t at = size_t(w % ringFrames_);
        want = std::min<int64_t>(want, int64_t(ringFrames_ - at)); // up to the ring's end
        // The end limit counts from startFrame_. Example: startFrame_ 44100, endFrame_ 110250 and
        // 60000 written allow 6150 more frames; after that want is 0 and the feed ends.
        if (endFrame_ >= 0) want = std::min<int64_t>(want, endFrame_ - startFrame_ - int64_t(w));
        const int64_t got = want > 0 ? decoder_.ReadFloat(ring_.data() + at * size_t(channels), want) : 0;
        // A result of 0 ends the feed for good, whether it comes from the end of the data, a
        // decoding error or the end limit.
        if (got <= 0) {
            feedEnded_.store(true, std::memory_order_release);
            return;
        }
        written_.store(w + uint64_t(got), std::memory_order_release);
    }
}

// Runs on the backend's thread and is the only writer of read_. It copies in up to two runs when
// the data wraps past the ring's end, and returns fewer frames than asked when the ring runs dry.
size_t TSongPlayer::Render(float* out, size_t frames) {
    const auto channels = size_t(decoder_.Channels());
    const uint64_t r = read_.load(std::memory_order_relaxed);
    const size_t n = std::min<size_t>(frames, size_t(written_.load(std::memory_order_acquire) - r));
    for (size_t done = 0; done < n;) {
        const size_t at = size_t((r + done) % ringFrames_);
        const size_t run = std::min(n - done, ringFrames_ - at);
        std::memcpy(out + done * channels, ring_.data() + at * channels, run * channels * sizeof(float));
        done += run;
    }
    read_.store(r + n, std::memory_order_release);
    return n;
}

void TSongPlayer::StopLocked() {
    if (!playing_) return;
    // The position is taken before the backend stops, because the backend's FramesPlayed is what
    // produces it.
    const int64_t pos = PositionFramesLocked();
    // The backend stops before the feeder is joined, so nothing renders from the ring once feeding
    // is over.
    backend_->Stop();
    feedStop_.store(true);
    feedCv_.notify_all();
    if (feeder_.joinable()) feeder_.join();
    backend_.reset();
    stopFrame_ = pos;
    playing_ = false;
}

bool TSongPlayer::Stop() {
    std::lock_guard lock(mutex_);
    StopLocked();
    return decoder_.IsOpen();
}

int64_t TSongPlayer::PositionFramesLocked() {
    if (!playing_) return stopFrame_;
    return startFrame_ + backend_->FramesPlayed();
}

bool TSongPlayer::Seek(int64_t ms) {
    std::lock_guard lock(mutex_);
    if (!decoder_.IsOpen()) return false;
    const bool wasPlaying = playing_;
    const int64_t end = endFrame_;
    StopLocked();
    // The new frame is clamped to 0 and, when the length is known, to the last frame; example 1500
    // ms at 48000 Hz is frame 72000.
    int64_t frame = std::max<int64_t>(ms, 0) * decoder_.Rate() / 1000;
    if (decoder_.Frames() > 0) frame = std::min(frame, decoder_.Frames());
    stopFrame_ = frame;
    // A playing song restarts at the new frame with its old end limit converted back to
    // milliseconds.
    return !wasPlaying || PlayLocked(end >= 0 ? end * 1000 / decoder_.Rate() : -1);
}

bool TSongPlayer::IsPlaying() {
    std::lock_guard lock(mutex_);
    if (!playing_) return false;
    // Finished: the decoder has delivered everything and the listener has heard it.
    if (feedEnded_.load() && written_.load() == read_.load() &&
        backend_->FramesPlayed() >= int64_t(read_.load())) {
        StopLocked();
        return false;
    }
    return true;
}

int64_t TSongPlayer::Position() {
    std::lock_guard lock(mutex_);
    const int32_t rate = decoder_.Rate();
    // Example: frame 66150 at 44100 Hz is 1500 ms; with no open song the rate is 0 and so is the
    // result.
    return rate > 0 ? PositionFramesLocked() * 1000 / rate : 0;
}

} // namespace corva
