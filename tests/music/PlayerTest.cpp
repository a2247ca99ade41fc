/*
 * Checks the song player on its silent backend against short sine songs that the test writes
 * first. The player is opened, optionally sought, then played while the test sleeps, and its
 * position clock is read in milliseconds. Without a sound device the position still advances in
 * real time, freezes on Stop and ends at the song's length or at the end given to Play. With no
 * song open, Play and Seek fail and the position stays 0.
 */
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "music/SongPlayer.h"
#include "tests/core/TestSupport.h"
#include "tests/music/MusicTestSupport.h"

namespace corva {
namespace {

using namespace std::chrono_literals;
using test::ScratchDir;

// Polls for up to 400 × 10 ms, about four seconds, and reports whether playback ended within that
// time.
bool WaitUntilStopped(TSongPlayer& p) {
    for (int i = 0; i < 400 && p.IsPlaying(); ++i)
        std::this_thread::sleep_for(10ms);
    return !p.IsPlaying();
}

TEST(SongPlayer, SilentBackendAdvancesInRealTime) {
    ScratchDir dir;
    const std::string path = dir / "song.flac";
    ASSERT_TRUE(test::WriteSine(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 5.0));
    TSongPlayer p(TAudioChoice::Silent);
    ASSERT_TRUE(p.Open(path).Ok);
    EXPECT_EQ(p.LengthMs(), 5000);
    ASSERT_TRUE(p.Seek(1000));
    EXPECT_EQ(p.Position(), 1000);
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_TRUE(p.Play());
    EXPECT_NE(p.BackendName().find("silent"), std::string::npos);
    std::this_thread::sleep_for(300ms);
    const int64_t pos = p.Position();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    // Playback started at 1000 ms and ran for 300 ms, so at least 1250 leaves 50 ms for scheduling
    // delays. The upper bound holds the clock to wall time since t0, plus 5 ms.
    EXPECT_GE(pos, 1250);
    EXPECT_LE(pos, 1000 + elapsed.count() + 5);
    ASSERT_TRUE(p.Stop());
    const int64_t stopped = p.Position();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(p.Position(), stopped); // stopping freezes the clock
    EXPECT_FALSE(p.IsPlaying());

    // A seek while playing goes on playing from there.
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(p.Seek(4000));
    EXPECT_TRUE(p.IsPlaying());
    // Both the seek and these reads happen while the song is playing, so the position may have
    // moved a little past 4000; 200 ms is the allowance for that.
    EXPECT_GE(p.Position(), 4000);
    EXPECT_LT(p.Position(), 4200);
}

TEST(SongPlayer, PlaysToTheEndOrToTheGivenPosition) {
    ScratchDir dir;
    const std::string path = dir / "short.wav";
    // 0.3 s at 8000 Hz is 2400 frames, so the song is exactly 300 ms long.
    ASSERT_TRUE(test::WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1, 0.3));
    TSongPlayer p(TAudioChoice::Silent);
    ASSERT_TRUE(p.Open(path).Ok);
    ASSERT_TRUE(p.Play());
    ASSERT_TRUE(WaitUntilStopped(p));
    EXPECT_EQ(p.Position(), 300);

    ASSERT_TRUE(p.Seek(50));
    // Starting at 50 ms and stopping at 150 ms plays a stretch of 100 ms.
    ASSERT_TRUE(p.Play(150)); // the preview of a stretch
    ASSERT_TRUE(WaitUntilStopped(p));
    EXPECT_EQ(p.Position(), 150);
}

TEST(SongPlayer, NothingOpenPlaysNothing) {
    ScratchDir dir;
    TSongPlayer p(TAudioChoice::Silent);
    EXPECT_FALSE(p.Open(dir / "missing.wav").Ok);
    EXPECT_FALSE(p.IsOpen());
    EXPECT_FALSE(p.Play());
    EXPECT_FALSE(p.Seek(100));
    EXPECT_EQ(p.Position(), 0);
}

} // namespace
} // namespace corva
