// The song a show runs against: loading and clearing it, playing it through the program's own
// player or a remote-controlled external player, the song position as the show's clock, the
// amplitude curve and beat marks.
//
// Song files play through TSongPlayer (milliseconds). ".cda" audio-CD tracks are addressed in
// tracks-minutes-seconds-frames through a CD device; Linux has none built in, so such a song loads
// as "no song" unless a CD device is supplied.
//
// Failures follow the program's rule: each guarded call records its own error code (87..109) in
// the error state and the operation goes on; the song then simply does not play or follow.
//
// Threads: the user-interface thread loads, clears and switches; the play loop (either thread)
// uses the ISongClock operations. Status values are atomics; devices serialise their own calls.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "music/BeatMarks.h"
#include "music/ExternalPlayer.h"
#include "music/InputDecoder.h"
#include "music/SongPlayer.h"
#include "music/Waveform.h"
#include "output/playback/SongClock.h"

namespace corva {

// Error codes of the guarded song calls, one per call site.
enum TMusicError : int32_t {
    ErrStopOnLoad = 87,
    ErrCloseOnLoad = 88,
    ErrClearPlaylist = 89,
    ErrHandOver = 90,
    ErrPlayExternal = 91,
    ErrPlayDevice = 92,
    ErrStopExternal = 93,
    ErrStopDevice = 94,
    ErrPositionExternal = 95,
    ErrPositionDevice = 96,
    ErrSeekExternal = 97,
    ErrOpenSong = 98,
    ErrSeekDevice = 99,
    ErrCdTrack = 100,
    ErrSyncExternal = 101,
    ErrSyncDevice = 102,
    ErrSyncPlay = 103,
    ErrPreview = 104,
    ErrCloseExternal = 105,
    ErrStartExternal = 106,
    ErrCloseOnClear = 107,
};

// The play cursor and range of the main window, in ticks, as far as the song moves them.
struct TPlayCursor {
    int32_t Cursor = 0;
    int32_t RangeEnd = 0;
};

// What the main window does for the song state.
struct TMusicHost {
    // The song label: the song's file name or "No song".
    std::function<void(const std::string&)> SetSongLabel;
    // The curve changed (or was cleared): redraw the ruler.
    std::function<void()> RedrawRuler;
    // The curve is complete: end marker := sampleCount, show the marked area, redraw the ruler.
    // Called on the acquisition thread; the window passes it on to its own thread.
    std::function<void(int32_t sampleCount)> WaveformDone;
    // Status messages for the user: which sound backend plays, that no external player answers.
    std::function<void(const std::string&)> Message;
};

class TMusic final : public ISongClock {
public:
    // fileDevice plays song files; cdDevice plays audio-CD tracks (null: ".cda" songs do not play);
    // external is the remote-controlled player (null: none).
    TMusic(TMusicHost host, std::unique_ptr<ISongDevice> fileDevice,
           std::unique_ptr<ISongDevice> cdDevice = {}, std::unique_ptr<IExternalPlayer> external = {});
    // A music state with the program's own player, no CD device and an MPRIS player.
    static std::unique_ptr<TMusic> MakeDefault(TMusicHost host);
    ~TMusic() override;

    void LoadSong(const std::string& name, bool keepPath, TPlayCursor& play);
    void ClearSong();
    bool PlayMusic();
    bool StopMusic();
    // Milliseconds (external player, song files) or packed tracks-minutes-seconds-frames (".cda");
    // 0 when neither backend is active.
    int64_t GetSongPosition();
    void SeekSong(int64_t position);
    void SyncMusicToCursor(TPlayCursor& play);
    // Plays the second after the play cursor (the program's own player only).
    void PreviewSecond(int32_t cursorTicks);
    void SetWinampMode(bool on, TPlayCursor& play);
    // Builds the amplitude curve of a song on the acquisition thread ("visualisemusic" on).
    void AcquireWaveform(const std::string& name);
    void LoadInputPlugins();

    // "&Set marks": offered only when the curve has samples; begin := 0, end := the sample count.
    bool SetMarksOffered() const { return waveform_.SampleCount() > 0; }
    bool SetMarks(int32_t& beginMarker, int32_t& endMarker) const;

    // Music playback on: playing the show plays and follows the song.
    void SetMusicPlayback(bool on) { musicPlayback_.store(on); }
    bool MusicPlayback() const { return musicPlayback_.load(); }

    // ISongClock.
    bool FollowsSong() const override { return musicPlayback_.load() && !NoSong(); }
    int64_t SongTicks() override;
    void StartMusic(int32_t& cursorTicks, int32_t& rangeEndTicks) override;
    void SyncToCursor(int32_t& cursorTicks, int32_t& rangeEndTicks) override;
    void StopMusicIfPlaying() override;
    bool IsMusicPlaying() const override { return musicPlaying_.load(); }

    const std::string& SongName() const { return songName_; }
    bool NoSong() const { return noSong_.load(); }
    bool UseWinamp() const { return useWinamp_.load(); }
    bool WinampStartedHere() const { return winampStartedHere_; }
    bool WinampLoaded() const { return winampLoaded_; }
    int32_t CDTrack() const { return cdTrack_; }
    bool IsCdSong() const { return cdSong_; }
    // Which sound backend plays the song ("PortAudio ..." or "silent (...)"), empty before playing.
    std::string BackendName() const;

    TWaveform& Waveform() { return waveform_; }
    const TWaveform& Waveform() const { return waveform_; }
    TWaveformAcquisition& Acquisition() { return acquisition_; }
    TBeatMarks& BeatMarks() { return beatMarks_; }

private:
    ISongDevice* Device() const { return cdSong_ ? cdDevice_.get() : fileDevice_.get(); }
    void Label(const std::string& text);
    void Say(const std::string& text);
    void RecomputeNoSong();
    void LoadIntoDevice(const std::string& name);

    TMusicHost host_;
    std::unique_ptr<ISongDevice> fileDevice_, cdDevice_;
    std::unique_ptr<IExternalPlayer> external_;
    TWaveform waveform_;
    TWaveformAcquisition acquisition_{waveform_};
    TBeatMarks beatMarks_;

    std::string songName_;
    std::atomic<bool> useWinamp_{false};
    bool winampStartedHere_ = false;
    bool winampLoaded_ = false;
    std::atomic<bool> musicPlaying_{false};
    std::atomic<bool> noSong_{true};
    std::atomic<bool> musicPlayback_{false};
    std::atomic<bool> cdSong_{false};
    std::atomic<bool> deviceOpen_{false};
    std::atomic<int32_t> cdTrack_{1};
    std::string lastBackend_;
    // Where and when (steady clock, ns) the song last started playing: past the song's end the
    // clock runs on from there.
    std::atomic<int64_t> playStartMs_{0}, playStartedAt_{0};
    bool pluginsLoaded_ = false;
};

} // namespace corva
