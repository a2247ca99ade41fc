/*
 * Ties a loaded song to the show's play cursor. A song plays either on a device (the file device,
 * or a CD device for .cda names) or in the external MPRIS player in Winamp mode, and playing,
 * stopping, position and seeking each branch on useWinamp_. LoadSong shuts down what was loaded,
 * hands the file to one backend, starts curve acquisition and syncs to the cursor. Positions are
 * ticks of 10 ms, converted to milliseconds for files and to packed TMSF for CD tracks. State
 * flags are atomics; failures go to RecordError, and text goes to the host's callbacks.
 */
#include "music/Music.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

#include "core/Error.h"
#include "core/Settings.h"
#include "music/CdTime.h"

namespace corva {

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& name) {
    std::error_code ec;
    // An empty name, or an error while checking, counts as missing.
    return !name.empty() && fs::is_regular_file(fs::path(name), ec);
}

// Monotonic, so the clock that runs past the song's end is not moved by changes to the wall clock.
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsCdName(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    for (char& c : ext)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    // Compared in lower case, so "Track01.CDA" counts as a CD track.
    return ext == ".cda";
}

} // namespace

TMusic::TMusic(TMusicHost host, std::unique_ptr<ISongDevice> fileDevice,
               std::unique_ptr<ISongDevice> cdDevice, std::unique_ptr<IExternalPlayer> external)
    : host_(std::move(host)), fileDevice_(std::move(fileDevice)), cdDevice_(std::move(cdDevice)),
      external_(std::move(external)) {}

std::unique_ptr<TMusic> TMusic::MakeDefault(TMusicHost host) {
    // No CD device is given, so CD names fail in LoadIntoDevice with a message.
    return std::make_unique<TMusic>(std::move(host), std::make_unique<TSongPlayer>(), nullptr,
                                    MakeMprisPlayer());
}

TMusic::~TMusic() {
    // The acquisition thread reports to the host: end it before anything it uses goes away.
    acquisition_.Terminate();
    // Playback is stopped before the devices are closed.
    StopMusicIfPlaying();
    if (fileDevice_) fileDevice_->Close();
    if (cdDevice_) cdDevice_->Close();
}

void TMusic::Label(const std::string& text) {
    if (host_.SetSongLabel) host_.SetSongLabel(text);
}

void TMusic::Say(const std::string& text) {
    if (host_.Message) host_.Message(text);
}

void TMusic::RecomputeNoSong() {
    // In Winamp mode "no song" follows the player's loaded flag, otherwise the device's open flag.
    noSong_.store(useWinamp_.load() ? !winampLoaded_ : !deviceOpen_.load());
}

std::string TMusic::BackendName() const {
    if (useWinamp_.load() && external_) return external_->Name();
    return fileDevice_ ? fileDevice_->BackendName() : std::string();
}

void TMusic::LoadIntoDevice(const std::string& name) {
    // With no device for this kind of song, the failure is reported and deviceOpen_ stays false.
    ISongDevice* device = Device();
    if (!device) {
        RecordError(ErrOpenSong);
        Say(name + ": audio CD tracks are not played on this system");
        return;
    }
    if (const TResult r = device->Open(name); !r) {
        RecordError(ErrOpenSong);
        Say(r.Describe());
        return;
    }
    // A CD song also needs a track number from its name; without one the device is closed again.
    if (cdSong_.load()) {
        const int32_t track = CdTrackFromName(name);
        if (track < 1) {
            RecordError(ErrCdTrack);
            Say(name + ": no track number in the name");
            device->Close();
            return;
        }
        cdTrack_.store(track);
    }
    // Set only after every step succeeded, since RecomputeNoSong reads it.
    deviceOpen_.store(true);
}

void TMusic::LoadSong(const std::string& name, bool keepPath, TPlayCursor& play) {
    Label("No song");
    // The old song is stopped and closed first; failures are recorded but loading goes on.
    if (musicPlaying_.load()) {
        if (!StopMusic()) RecordError(ErrStopOnLoad);
        musicPlaying_.store(false);
    }
    if (deviceOpen_.load()) {
        if (ISongDevice* d = Device(); d && !d->Stop()) RecordError(ErrCloseOnLoad);
        if (ISongDevice* d = Device()) d->Close();
        deviceOpen_.store(false);
    }
    noSong_.store(true);

    std::string file = name;
    // A path that no longer exists is retried as the same file name in the current folder:
    // "/old/song.wav" becomes "<cwd>/song.wav". keepPath skips this.
    if (!keepPath && !FileExists(file)) {
        std::error_code ec;
        const fs::path here = fs::current_path(ec) / fs::path(file).filename();
        if (!ec && FileExists(here.string())) file = here.string();
    }
    cdSong_.store(IsCdName(file));

    if (useWinamp_.load() && external_) {
        // In Winamp mode only the player gets the file, and the device stays closed.
        winampLoaded_ = false;
        if (!external_->ClearPlaylist()) RecordError(ErrClearPlaylist);
        if (external_->OpenFile(file))
            winampLoaded_ = true;
        else {
            RecordError(ErrHandOver);
            Say(external_->Name() + " did not take the song: " + external_->LastError());
        }
    } else if (FileExists(file) || cdSong_.load()) {
        LoadIntoDevice(file);
    } else {
        Say(file + ": no such song file");
    }
    // Kept even when loading failed, so that switching modes can load the name again.
    songName_ = file;

    // CD tracks played by a device get no curve.
    if (useWinamp_.load() || !cdSong_.load()) AcquireWaveform(file);

    RecomputeNoSong();
    // The label and cursor sync happen only when a backend actually holds the song.
    if (!noSong_.load()) {
        Label(fs::path(file).filename().string());
        musicPlayback_.store(true);
        SyncMusicToCursor(play);
    }
}

void TMusic::ClearSong() {
    StopMusicIfPlaying();
    if (deviceOpen_.load()) {
        if (ISongDevice* d = Device()) {
            if (!d->Stop()) RecordError(ErrCloseOnClear);
            d->Close();
        }
        deviceOpen_.store(false);
    }
    winampLoaded_ = false;
    noSong_.store(true);
    songName_.clear();
    Label("No song");
    musicPlayback_.store(false);
    // Terminated before clearing, so the acquisition thread cannot fill the curve after it is
    // emptied.
    acquisition_.Terminate();
    waveform_.Clear();
    if (host_.RedrawRuler) host_.RedrawRuler();
}

bool TMusic::PlayMusic() {
    if (useWinamp_.load()) {
        if (external_ && external_->Play()) return true;
        RecordError(ErrPlayExternal);
        return false;
    }
    ISongDevice* d = Device();
    if (!deviceOpen_.load() || !d || !d->Play()) {
        RecordError(ErrPlayDevice);
        return false;
    }
    // The output backend is announced only when it differs from the last one announced.
    if (const std::string backend = d->BackendName(); backend != lastBackend_) {
        lastBackend_ = backend;
        Say("Sound output: " + backend);
    }
    return true;
}

bool TMusic::StopMusic() {
    if (useWinamp_.load()) {
        if (external_ && external_->Stop()) return true;
        RecordError(ErrStopExternal);
        return false;
    }
    ISongDevice* d = Device();
    if (!deviceOpen_.load() || !d || !d->Stop()) {
        RecordError(ErrStopDevice);
        return false;
    }
    return true;
}

// Failures give 0 with an error recorded, so callers always get a usable position.
int64_t TMusic::GetSongPosition() {
    if (useWinamp_.load()) {
        const int64_t ms = external_ ? external_->PositionMs() : -1;
        if (ms >= 0) return ms;
        RecordError(ErrPositionExternal);
        return 0;
    }
    ISongDevice* d = Device();
    if (!deviceOpen_.load() || !d) return 0;
    const int64_t pos = d->Position();
    if (pos >= 0) return pos;
    RecordError(ErrPositionDevice);
    return 0;
}

int64_t TMusic::SongTicks() {
    int64_t pos = GetSongPosition();
    // The device's position stops at the song's length, so the clock is extrapolated instead. A
    // 180000 ms song started from 170000 ms and 15 s ago gives max(180000, 185000), which is
    // 185000 ms.
    if (!useWinamp_.load() && !cdSong_.load() && musicPlaying_.load()) {
        // A play range that goes on past the song's end must still reach its end: after the last
        // sound the clock runs on from the song's length.
        ISongDevice* d = Device();
        const int64_t length = d ? d->LengthMs() : 0;
        if (length > 0 && pos >= length)
            pos = std::max(length, playStartMs_.load() + (SteadyNs() - playStartedAt_.load()) / 1000000);
    }
    // Milliseconds become 10 ms ticks: 12345 ms gives 1234.
    if (useWinamp_.load() || !cdSong_.load()) return pos / 10;
    // A CD device reports packed TMSF, converted to ticks relative to the loaded track.
    return TicksFromTmsf(UnpackTmsf(pos), cdTrack_.load());
}

void TMusic::SeekSong(int64_t position) {
    if (useWinamp_.load()) {
        if (!external_ || !external_->SeekMs(position)) RecordError(ErrSeekExternal);
        return;
    }
    ISongDevice* d = Device();
    if (!deviceOpen_.load() || !d || !d->Seek(position)) RecordError(ErrSeekDevice);
}

void TMusic::SyncMusicToCursor(TPlayCursor& play) {
    if (!musicPlayback_.load()) return;
    // The cursor is at least 12 ticks and the range ends at least 12 ticks after it: cursor 5 and
    // end 8 become 12 and 24.
    play.Cursor = std::max(play.Cursor, 12);
    if (play.RangeEnd <= play.Cursor) play.RangeEnd = play.Cursor + 12;

    // The program's own player is safe to drive from the play thread, so the song follows at once
    // whichever thread plays the show.
    if (useWinamp_.load()) {
        if (!external_ || !external_->SeekMs(int64_t(play.Cursor) * 10)) RecordError(ErrSyncExternal);
        return;
    }
    ISongDevice* d = Device();
    if (!deviceOpen_.load() || !d) return;
    const int64_t to =
        cdSong_.load() ? PackTmsf(TmsfFromTicks(cdTrack_.load(), play.Cursor)) : int64_t(play.Cursor) * 10;
    // Stopped before seeking; play resumes below only if the show is playing, which restarts
    // SongTicks' clock at the cursor.
    if (!d->Stop() || !d->Seek(to)) RecordError(ErrSyncDevice);
    if (musicPlaying_.load()) {
        if (!d->Play()) RecordError(ErrSyncPlay);
        playStartMs_.store(int64_t(play.Cursor) * 10);
        playStartedAt_.store(SteadyNs());
    }
}

// Plays one second (100 ticks) from the cursor: cursor 500 plays 5000 to 6000 ms of a file. Only
// on a device and only while the show is not playing.
void TMusic::PreviewSecond(int32_t cursorTicks) {
    ISongDevice* d = Device();
    if (useWinamp_.load() || musicPlaying_.load() || !deviceOpen_.load() || !d) return;
    const int32_t track = cdTrack_.load();
    const bool cd = cdSong_.load();
    const int64_t from = cd ? PackTmsf(TmsfFromTicks(track, cursorTicks)) : int64_t(cursorTicks) * 10;
    const int64_t to =
        cd ? PackTmsf(TmsfFromTicks(track, int64_t(cursorTicks) + 100)) : (int64_t(cursorTicks) + 100) * 10;
    if (!d->Stop() || !d->Seek(from) || !d->Play(to)) RecordError(ErrPreview);
}

// Leaving Winamp mode stops playback, closes the player only if this program started it, and
// reloads the song into a device.
void TMusic::SetWinampMode(bool on, TPlayCursor& play) {
    if (!on) {
        if (!useWinamp_.load()) return;
        StopMusicIfPlaying();
        if (winampStartedHere_ && external_ && !external_->Close()) RecordError(ErrCloseExternal);
        winampStartedHere_ = false;
        winampLoaded_ = false;
        useWinamp_.store(false);
        if (!songName_.empty()) LoadSong(songName_, true, play);
        RecomputeNoSong();
        return;
    }
    if (useWinamp_.load()) return;
    // A running player is preferred; otherwise one is started from the configured folder or
    // program and searched for again.
    bool found = external_ && external_->Find();
    if (!found && external_) {
        const std::string program = Settings().WinampProgdir;
        std::error_code ec;
        if (!program.empty() && fs::exists(fs::path(program), ec)) {
            if (external_->Start(program)) {
                winampStartedHere_ = true;
                found = external_->Find();
            } else {
                RecordError(ErrStartExternal);
            }
        }
    }
    if (!found) {
        Say("No music player answers over MPRIS; songs play in this program");
        return;
    }
    // The device is stopped but left open, so it does not play alongside the player.
    if (deviceOpen_.load()) {
        if (musicPlaying_.load()) StopMusicIfPlaying();
        if (ISongDevice* d = Device()) d->Stop();
    }
    useWinamp_.store(true);
    Say("Songs play in " + external_->Name());
    // Reloading hands the current song to the player, keeping its path as it is.
    if (!songName_.empty()) LoadSong(songName_, true, play);
    RecomputeNoSong();
}

void TMusic::LoadInputPlugins() {
    // Decoders are loaded once, and only when curve display is on.
    if (!Settings().visualisemusic || pluginsLoaded_) return;
    acquisition_.LoadInputPlugins();
    pluginsLoaded_ = true;
}

void TMusic::AcquireWaveform(const std::string& name) {
    if (!Settings().visualisemusic) return;
    LoadInputPlugins();
    // The callback runs on the acquisition thread; the destructor terminates acquisition first, so
    // host_ is still valid.
    const bool started = acquisition_.AcquireWaveform(name, [this](int32_t count) {
        // A file that gave no curve leaves the markers alone.
        if (count > 0 && host_.WaveformDone) host_.WaveformDone(count);
    });
    // When no decoder takes the file the curve has been cleared, so the ruler is redrawn empty.
    if (!started && host_.RedrawRuler) host_.RedrawRuler();
}

// The markers span the whole curve, from 0 to the sample count; without samples they are left
// unchanged.
bool TMusic::SetMarks(int32_t& beginMarker, int32_t& endMarker) const {
    const int32_t n = waveform_.SampleCount();
    if (n <= 0) return false;
    beginMarker = 0;
    endMarker = n;
    return true;
}

void TMusic::StartMusic(int32_t& cursorTicks, int32_t& rangeEndTicks) {
    if (!FollowsSong()) return;
    PlayMusic();
    // Set whatever PlayMusic returned, so that the sync restarts playback at the cursor and
    // records the start for SongTicks.
    musicPlaying_.store(true);
    TPlayCursor play{cursorTicks, rangeEndTicks};
    SyncMusicToCursor(play);
    cursorTicks = play.Cursor;
    rangeEndTicks = play.RangeEnd;
}

void TMusic::SyncToCursor(int32_t& cursorTicks, int32_t& rangeEndTicks) {
    // Wraps the caller's two tick values in a TPlayCursor and copies back any values the sync
    // moved.
    TPlayCursor play{cursorTicks, rangeEndTicks};
    SyncMusicToCursor(play);
    cursorTicks = play.Cursor;
    rangeEndTicks = play.RangeEnd;
}

void TMusic::StopMusicIfPlaying() {
    // StopMusic's result is not checked here; it records its own error, and the flag is cleared
    // either way.
    if (!musicPlaying_.load()) return;
    StopMusic();
    musicPlaying_.store(false);
}

} // namespace corva
