// The song commands of the window and the show's text font.
#include <algorithm>
#include <filesystem>
#include <utility>

#include "app/Workspace.h"
#include "music/Music.h"

namespace corva {

namespace fs = std::filesystem;

void TWorkspace::SetMusic(std::unique_ptr<TMusic> music) {
    Engine.StopThread();
    Engine.Stop();
    Engine.Song = music.get();
    music_ = std::move(music);
}

bool TWorkspace::LoadSong(const std::string& name) {
    if (!music_ || JobRunning()) return false;
    std::string file = name;
    if (file.empty() && questions_) file = questions_->OpenSongFile();
    if (file.empty()) return false;
    BeginEdit();
    TPlayCursor play{ShowTime(), EndMarker()};
    songFromUser_ = true;
    music_->LoadSong(file, false, play);
    Timeline.SongFile = music_->SongName();
    songOfShow_ = Timeline.SongFile;
    if (play.Cursor != ShowTime()) SetShowTime(play.Cursor);
    EndEdit(TWorkspaceEvent::ShowInfoChanged);
    return true;
}

void TWorkspace::LoadShowSong(const std::string& showFile) {
    if (!music_ || Timeline.SongFile.empty()) return;
    songOfShow_ = Timeline.SongFile;
    // The show keeps the song's bare name: the show's own folder is looked in first.
    std::string file = Timeline.SongFile;
    std::error_code ec;
    const fs::path beside = fs::path(showFile).parent_path() / fs::path(file).filename();
    if (!fs::path(file).has_parent_path() && fs::exists(beside, ec)) file = beside.string();
    TPlayCursor play{ShowTime(), EndMarker()};
    songFromUser_ = false;
    music_->LoadSong(file, false, play);
}

bool TWorkspace::ClearSong() {
    if (!music_) return false;
    const bool hadSong = !Timeline.SongFile.empty();
    if (hadSong) BeginEdit();
    music_->ClearSong();
    Timeline.SongFile.clear();
    songOfShow_.clear();
    songFromUser_ = false;
    if (hadSong) EndEdit(TWorkspaceEvent::ShowInfoChanged);
    return true;
}

void TWorkspace::FollowShowSong() {
    if (!music_ || Timeline.SongFile == songOfShow_) return;
    if (Timeline.SongFile.empty()) {
        music_->ClearSong();
        songOfShow_.clear();
        songFromUser_ = false;
        return;
    }
    // As when a show is opened: the restored markers stay, the song's curve does not move them.
    LoadShowSong(File.FileName);
}

bool TWorkspace::SetSongMarks() {
    if (!music_ || !music_->SetMarksOffered()) return false;
    int32_t begin = BeginMarker(), end = EndMarker();
    if (!music_->SetMarks(begin, end)) return false;
    return SetMarkers(begin, std::min<int32_t>(end, Timeline.ShowLength), true);
}

bool TWorkspace::SetMusicPlayback(bool on) {
    if (!music_ || music_->MusicPlayback() == on) return false;
    music_->SetMusicPlayback(on);
    return true;
}

void TWorkspace::SongCurveDone(int32_t sampleCount) {
    // A show that names its song keeps its saved markers: the curve may not overwrite them.
    if (!std::exchange(songFromUser_, false) || sampleCount <= 0) return;
    SetMarkers(BeginMarker(), std::min<int32_t>(sampleCount, Timeline.ShowLength), true);
    SetPlaySelection(TPlaySelection::MarkedArea);
}

bool TWorkspace::SetShowFont(const TShowFont& font) {
    if (JobRunning()) return false;
    BeginEdit();
    ApplyFont(font);
    File.Font = font;
    EndEdit(TWorkspaceEvent::ScenesChanged);
    return true;
}

} // namespace corva
