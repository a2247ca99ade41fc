/*
 * Tests TMusic, which loads a song into a file device, a CD device or an external player, and maps
 * song positions to ticks of 10 ms. Most tests use fakes that log their calls into a shared TLog.
 * Ownership of the fakes passes to TMusic, but the fixture keeps raw pointers so tests can set
 * positions afterwards. Later tests use a silent TSongPlayer and the background waveform
 * acquisition. The CD time helpers and the beat marks are checked as well.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "core/Error.h"
#include "core/Settings.h"
#include "music/CdTime.h"
#include "music/Music.h"
#include "tests/core/TestSupport.h"
#include "tests/music/MusicTestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;

struct TLog {
    std::vector<std::string> calls;
    bool Has(const std::string& c) const { return std::find(calls.begin(), calls.end(), c) != calls.end(); }
};

// A media player that records what it is asked; positions are set by the test.
class TFakeDevice final : public ISongDevice {
public:
    // Open logs only the file name and succeeds or fails as the constructor said. Play logs "play"
    // for a negative end, otherwise "play to" with that end.
    explicit TFakeDevice(TLog& log, bool opens = true) : log_(log), opens_(opens) {}
    TResult Open(const std::string& file) override {
        log_.calls.push_back("open " + std::filesystem::path(file).filename().string());
        open_ = opens_;
        return opens_ ? TResult::Success() : TResult::Fail(file, 0, "cannot open");
    }
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    bool Play(int64_t to) override {
        log_.calls.push_back(to < 0 ? "play" : "play to " + std::to_string(to));
        return open_;
    }
    bool Stop() override { return open_; }
    bool Seek(int64_t p) override {
        log_.calls.push_back("seek " + std::to_string(p));
        return open_;
    }
    int64_t Position() override { return position; }
    bool IsPlaying() override { return false; }
    int64_t LengthMs() const override { return 0; }
    std::string BackendName() const override { return "fake"; }
    int64_t position = 0;

private:
    TLog& log_;
    bool opens_;
    bool open_ = false;
};

// Start always fails, so a player that is not already answering can never be launched. When
// absent, PositionMs gives -1 and the other calls return false.
class TFakeExternal final : public IExternalPlayer {
public:
    TFakeExternal(TLog& log, bool present) : log_(log), present_(present) {}
    bool Find() override { return present_; }
    bool Start(const std::string&) override {
        log_.calls.push_back("start");
        return false;
    }
    bool Close() override { return true; }
    bool ClearPlaylist() override { return present_; }
    bool OpenFile(const std::string& f) override {
        log_.calls.push_back("hand over " + std::filesystem::path(f).filename().string());
        return present_;
    }
    bool Play() override { return present_; }
    bool Stop() override { return present_; }
    int64_t PositionMs() override { return present_ ? position : -1; }
    bool SeekMs(int64_t ms) override {
        log_.calls.push_back("external seek " + std::to_string(ms));
        return present_;
    }
    std::string Name() const override { return "org.mpris.MediaPlayer2.fake"; }
    std::string LastError() const override { return "gone"; }
    int64_t position = 0;

private:
    TLog& log_;
    bool present_;
};

// The raw pointers stay valid only while the TMusic from Make lives, since TMusic owns the fakes.
struct MusicFixture : testing::Test {
    ScratchDir dir;
    TLog log;
    std::string label = "?";
    std::vector<std::string> messages;
    TFakeDevice* file = nullptr;
    TFakeDevice* cd = nullptr;
    TFakeExternal* external = nullptr;

    // withCd false passes a null CD device. externalPresent sets whether the fake player answers,
    // and fileOpens false makes the file device's Open fail.
    std::unique_ptr<TMusic> Make(bool withCd = true, bool externalPresent = false, bool fileOpens = true) {
        TMusicHost host;
        host.SetSongLabel = [this](const std::string& s) { label = s; };
        host.Message = [this](const std::string& s) { messages.push_back(s); };
        auto f = std::make_unique<TFakeDevice>(log, fileOpens);
        file = f.get();
        std::unique_ptr<TFakeDevice> c;
        if (withCd) {
            c = std::make_unique<TFakeDevice>(log);
            cd = c.get();
        }
        auto e = std::make_unique<TFakeExternal>(log, externalPresent);
        external = e.get();
        return std::make_unique<TMusic>(host, std::move(f), std::move(c), std::move(e));
    }
    // Writes a 3-byte file so the path exists. The fakes never read its content.
    std::string Song(const std::string& name) {
        const std::string path = dir / name;
        test::WriteBytes(path, {1, 2, 3});
        return path;
    }
};

// The first run of digits in the name gives the track, so "7 Seas 2" gives 7. No digits, or a run
// too long to be a track number, gives 0.
TEST(CdTime, TrackFromName) {
    const std::pair<const char*, int32_t> cases[] = {{"D:/Track05.cda", 5},
                                                     {"/media/cdrom1/Track12.cda", 12},
                                                     {"Track.cda", 0},
                                                     {"7 Seas 2.cda", 7},
                                                     {"Track123456789012.cda", 0}};
    for (const auto& [name, track] : cases)
        EXPECT_EQ(CdTrackFromName(name), track) << name;
}

TEST(CdTime, TicksAndCdPositions) {
    // 6150 ticks are 61.5 s, that is 1 min 1 s, and the half second comes out as 36 CD frames.
    EXPECT_EQ(TmsfFromTicks(5, 6150), (TTmsf{5, 1, 1, 36}));
    EXPECT_EQ(UnpackTmsf(PackTmsf({5, 1, 1, 36})), (TTmsf{5, 1, 1, 36}));
    EXPECT_EQ(TicksFromTmsf({5, 1, 1, 36}, 5), 6148); // 25ths of a second: 6150 → 6148
    EXPECT_EQ(TicksFromTmsf({4, 3, 0, 0}, 5), 0);     // still in the track before the song
    EXPECT_EQ(TicksFromTmsf({5, 0, 0, 74}, 5), 98);
}

// A .cda name sends the song to the CD device, and a cursor of 6150 ticks seeks to packed
// {5,1,1,36}. A position of {5,2,3,15} is 123 s plus 15 of 75 frames, which is 123.2 s or 12320
// ticks. PreviewSecond plays one second on, up to {5,1,2,36}.
TEST_F(MusicFixture, CdTrackSongSeeksInTracksMinutesSecondsFrames) {
    auto m = Make();
    TPlayCursor play{6150, 7000};
    m->LoadSong(Song("Track05.cda"), true, play);
    EXPECT_FALSE(m->NoSong());
    EXPECT_TRUE(m->IsCdSong());
    EXPECT_EQ(m->CDTrack(), 5);
    EXPECT_EQ(label, "Track05.cda");
    EXPECT_TRUE(m->MusicPlayback());
    EXPECT_TRUE(log.Has("seek " + std::to_string(PackTmsf({5, 1, 1, 36}))));
    cd->position = PackTmsf({5, 2, 3, 15});
    EXPECT_EQ(m->SongTicks(), 12320);

    m->PreviewSecond(6150);
    EXPECT_TRUE(log.Has("play to " + std::to_string(PackTmsf({5, 1, 2, 36}))));
}

// A CD song with no CD device ends as no song. It sets ErrOpenSong and tells the user.
TEST_F(MusicFixture, CdTrackWithoutACdDeviceIsNoSong) {
    Errors().Clear();
    auto m = Make(false);
    TPlayCursor play{0, 100};
    m->LoadSong(Song("Track05.cda"), true, play);
    EXPECT_TRUE(m->NoSong());
    EXPECT_EQ(label, "No song");
    EXPECT_EQ(Errors().Code(), ErrOpenSong);
    EXPECT_FALSE(messages.empty());
    EXPECT_FALSE(m->FollowsSong());
}

// Positions are milliseconds and ticks are ten times coarser. A seek to 120 ms is 12 ticks, a
// cursor of 500 seeks to 5000 ms, and 12345 ms reads back as 1234 ticks, truncated.
TEST_F(MusicFixture, SongClockFollowsTheSongOnlyWithMusicPlaybackAndASong) {
    auto m = Make();
    EXPECT_FALSE(m->FollowsSong()); // no song
    m->SetMusicPlayback(true);
    EXPECT_FALSE(m->FollowsSong()); // still no song
    TPlayCursor play{0, 5};
    m->LoadSong(Song("song.wav"), true, play);
    EXPECT_TRUE(m->FollowsSong());
    // Loading syncs: the cursor moves to at least 12 ticks and the range's end past it.
    EXPECT_EQ(play.Cursor, 12);
    EXPECT_EQ(play.RangeEnd, 24);
    EXPECT_TRUE(log.Has("seek 120"));
    m->SetMusicPlayback(false);
    EXPECT_FALSE(m->FollowsSong());
    m->SetMusicPlayback(true);

    int32_t cursor = 500, end = 9000;
    m->StartMusic(cursor, end);
    EXPECT_TRUE(m->IsMusicPlaying());
    EXPECT_TRUE(log.Has("seek 5000"));
    file->position = 12345;
    EXPECT_EQ(m->SongTicks(), 1234);
    m->StopMusicIfPlaying();
    EXPECT_FALSE(m->IsMusicPlaying());
}

// With false as the second argument, a missing path falls back to the same file name in the
// current folder. With true, the path is kept and nothing loads.
TEST_F(MusicFixture, LoadSongFallsBackToTheCurrentFolder) {
    auto m = Make();
    const std::string here = Song("found.wav");
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    TPlayCursor play;
    m->LoadSong("/nowhere/found.wav", false, play);
    EXPECT_FALSE(m->NoSong());
    EXPECT_EQ(std::filesystem::path(m->SongName()), std::filesystem::path(here));
    m->LoadSong("/nowhere/found.wav", true, play); // the path is kept: nothing there
    EXPECT_TRUE(m->NoSong());
    EXPECT_EQ(m->SongName(), "/nowhere/found.wav"); // the show keeps the name it gave
    // The working folder is process-wide, so it is put back for the tests that follow.
    std::filesystem::current_path(old);
}

// When the device fails to open, the song is cleared, ErrOpenSong is set and the position reads 0.
TEST_F(MusicFixture, ASongThatDoesNotOpenIsNoSong) {
    Errors().Clear();
    auto m = Make(true, false, false);
    TPlayCursor play;
    m->LoadSong(Song("bad.wav"), true, play);
    EXPECT_TRUE(m->NoSong());
    EXPECT_EQ(label, "No song");
    EXPECT_EQ(Errors().Code(), ErrOpenSong);
    EXPECT_EQ(m->GetSongPosition(), 0);
}

// ClearSong also turns music playback off and withdraws the offer to set marks.
TEST_F(MusicFixture, ClearSong) {
    auto m = Make();
    TPlayCursor play;
    m->LoadSong(Song("song.wav"), true, play);
    m->ClearSong();
    EXPECT_TRUE(m->NoSong());
    EXPECT_EQ(label, "No song");
    EXPECT_TRUE(m->SongName().empty());
    EXPECT_FALSE(m->MusicPlayback());
    EXPECT_FALSE(m->SetMarksOffered());
    EXPECT_EQ(m->GetSongPosition(), 0);
}

// Pointing the player folder at a missing path leaves nothing to start. The first block shows that
// TMusic does not even try Start when no player answers. In the second block, a cursor of 300
// ticks is handed over as 3000 ms. External position 4321 ms reads as 432 ticks, and leaving the
// mode reloads the song into the file device.
TEST_F(MusicFixture, ExternalPlayerMode) {
    const std::string oldDir = Settings().WinampProgdir;
    Settings().WinampProgdir = dir / "no-such-player";
    {
        // No player answers and there is none to start: the song stays here, and the user is told.
        auto m = Make(true, false);
        TPlayCursor play;
        m->LoadSong(Song("song.wav"), true, play);
        m->SetWinampMode(true, play);
        EXPECT_FALSE(m->UseWinamp());
        EXPECT_FALSE(log.Has("start"));
        EXPECT_FALSE(m->NoSong());
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages.back().find("No music player"), std::string::npos);
    }
    {
        auto m = Make(true, true);
        TPlayCursor play{300, 1000};
        m->LoadSong(Song("song.wav"), true, play);
        m->SetWinampMode(true, play);
        EXPECT_TRUE(m->UseWinamp());
        EXPECT_TRUE(log.Has("hand over song.wav"));
        EXPECT_TRUE(log.Has("external seek 3000"));
        EXPECT_FALSE(m->NoSong());
        external->position = 4321;
        EXPECT_EQ(m->SongTicks(), 432);
        m->SetWinampMode(false, play);
        EXPECT_FALSE(m->UseWinamp());
        EXPECT_FALSE(m->NoSong()); // loaded again into the program's own player
        file->position = 700;
        EXPECT_EQ(m->SongTicks(), 70);
    }
    Settings().WinampProgdir = oldDir;
}

// With visualisemusic on, LoadSong starts an acquisition. The 2.5 s song reports 250 through
// WaveformDone, and SetMarks then spans 0 to 250. A junk file ends with no report and no offer of
// marks. The loops poll at most 1000 times 5 ms.
TEST_F(MusicFixture, CurveSetsTheMarksAndFailuresLeaveThemAlone) {
    const bool old = Settings().visualisemusic;
    Settings().visualisemusic = true;
    std::atomic<int32_t> endMarker{-1};
    TMusicHost host;
    host.WaveformDone = [&](int32_t n) { endMarker = n; };
    TMusic m(host, std::make_unique<TSongPlayer>(TAudioChoice::Silent));
    const std::string song = dir / "song.wav";
    ASSERT_TRUE(test::WriteSine(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2.5));
    TPlayCursor play;
    m.LoadSong(song, true, play);
    for (int i = 0; i < 1000 && m.Acquisition().Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(endMarker.load(), 250);
    int32_t begin = -1, end = -1;
    ASSERT_TRUE(m.SetMarks(begin, end));
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 250);

    endMarker = -1;
    const std::string junk = dir / "junk.wav";
    test::WriteBytes(junk, std::vector<uint8_t>(1000, 'j'));
    m.LoadSong(junk, true, play);
    for (int i = 0; i < 1000 && m.Acquisition().Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(endMarker.load(), -1);
    EXPECT_FALSE(m.SetMarksOffered());
    Settings().visualisemusic = old;
}

// The song lasts 0.2 s, which is 20 ticks, yet after 400 ms the clock reads at least 40 and keeps
// rising.
TEST_F(MusicFixture, TheClockRunsOnAfterTheSongsEnd) {
    const std::string song = dir / "short.wav";
    ASSERT_TRUE(test::WriteSine(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 0.2));
    TMusic m({}, std::make_unique<TSongPlayer>(TAudioChoice::Silent));
    TPlayCursor play{0, 1000};
    m.LoadSong(song, true, play);
    int32_t cursor = 0, end = 1000;
    m.StartMusic(cursor, end); // the cursor moves to 12 ticks, 0.12 s into the song
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int64_t a = m.SongTicks();
    EXPECT_GE(a, 40);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(m.SongTicks(), a);
}

// The counter is shared and captured by value, so the callback would still be valid if it ran
// after the scope. Destroying TMusic while it decodes and plays must end the acquisition without
// any report.
TEST_F(MusicFixture, ShutDownEndsARunningAcquisitionFirst) {
    const bool old = Settings().visualisemusic;
    Settings().visualisemusic = true;
    const std::string song = dir / "long.wav";
    ASSERT_TRUE(test::WriteSine(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 120.0));
    auto reported = std::make_shared<std::atomic<int>>(0);
    {
        TMusicHost host;
        host.WaveformDone = [reported](int32_t) { ++*reported; };
        TMusic m(host, std::make_unique<TSongPlayer>(TAudioChoice::Silent));
        TPlayCursor play;
        m.LoadSong(song, true, play);
        int32_t cursor = 0, end = 100;
        m.StartMusic(cursor, end);
        EXPECT_TRUE(m.Acquisition().Running());
    } // destroyed while decoding and playing
    EXPECT_EQ(reported->load(), 0);
    Settings().visualisemusic = old;
}

// Adding NaN leaves no mark, and the other marks come back in ascending order.
TEST(BeatMarks, AddAndClear) {
    TBeatMarks b;
    b.Add(120.5);
    b.Add(30);
    b.Add(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(b.Marks(), (std::vector<double>{30, 120.5}));
    b.Clear();
    EXPECT_TRUE(b.Marks().empty());
}

} // namespace
} // namespace corva
