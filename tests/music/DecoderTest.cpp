/*
 * Tests the background waveform acquisition and the song decoder it relies on.
 * TWaveformAcquisition fills a TWaveform on its own run, picks a decoder by file extension, and
 * reports the sample count through a callback when it finishes. Tests poll Running() to wait for
 * the end. The curve holds 100 samples per second of audio whatever the rate or channel count, so
 * a 3 s song gives 300 and a 1 s song gives 100. The cases cover every sample format, unreadable
 * files, the decoder table, a replaced acquisition, a lying WAV header and a truncated MP3.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "core/FileIO.h"
#include "music/InputDecoder.h"
#include "music/SongDecoder.h"
#include "tests/core/TestSupport.h"
#include "tests/music/MusicTestSupport.h"

namespace corva {
namespace {

using test::ScratchDir;

// Waits for an acquisition to end (bounded, so that a hang fails instead of blocking the suite).
bool WaitIdle(const TWaveformAcquisition& a) {
    // This polls at most 2000 times 5 ms, about ten seconds, before giving up.
    for (int i = 0; i < 2000 && a.Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return !a.Running();
}

// Each song is 44100 Hz stereo and 3 s long, and must become 300 curve samples whatever its
// encoding.
TEST(Acquisition, CurveOfEverySampleFormat) {
    ScratchDir dir;
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8},     {"s16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"s24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24},    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"song.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16}, {"song.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir / c.name;
        // A constant half-scale level: every tick's sample is about 64.
        ASSERT_TRUE(test::WriteSong(path, c.format, 44100, 2, 3.0, [](int64_t) { return 0.5; }));
        TWaveform w;
        TWaveformAcquisition a(w);
        a.LoadInputPlugins();
        // Starting at -1 separates a callback that never ran from one that reported zero. The
        // value is atomic because the report can come from the acquisition's own run.
        std::atomic<int32_t> reported{-1};
        ASSERT_TRUE(a.AcquireWaveform(path, [&](int32_t n) { reported = n; }));
        ASSERT_TRUE(WaitIdle(a));
        EXPECT_EQ(reported.load(), 300);
        EXPECT_EQ(w.SampleCount(), 300);
        // Half of full scale lands near 64. The tolerance of 2 absorbs rounding and the lossy
        // Vorbis case.
        EXPECT_NEAR(w.MaxAmplitude(), 64, 2);
        EXPECT_NEAR(w.Sample(150), 64, 2);
    }
}

// The cases are text bytes, a zero-length file and a missing path. AcquireWaveform still starts
// and returns true, so a failure shows only as no positive report and an empty waveform.
TEST(Acquisition, BadFilesEndTheAcquisitionWithoutACurve) {
    ScratchDir dir;
    const std::string text = dir / "notes.wav";
    test::WriteBytes(text, std::vector<uint8_t>(5000, 'x'));
    const std::string empty = dir / "empty.wav";
    test::WriteBytes(empty, {});
    for (const std::string& path : {text, empty, dir / "missing.wav"}) {
        TWaveform w;
        TWaveformAcquisition a(w);
        a.LoadInputPlugins();
        bool called = false;
        ASSERT_TRUE(a.AcquireWaveform(path, [&](int32_t n) { called = n > 0; }));
        ASSERT_TRUE(WaitIdle(a)) << path;
        EXPECT_FALSE(called);
        EXPECT_EQ(w.SampleCount(), 0);
    }
}

// A decoder stub known only by its name and extension list. Play signals end of file at once, so
// the table can be tested without decoding anything.
class TNamedDecoder final : public IInputDecoder {
public:
    TNamedDecoder(std::string name, std::string exts) : name_(std::move(name)), exts_(std::move(exts)) {}
    std::string Description() const override { return name_; }
    std::string Extensions() const override { return exts_; }
    bool Play(const std::string&, IWaveOutput& out) override {
        out.EndOfFile();
        return true;
    }
    void Stop() override {}

private:
    std::string name_, exts_;
};

TEST(Acquisition, DecoderTable) {
    TWaveform w;
    TWaveformAcquisition a(w);
    // Extension lists are separated by semicolons and matched without regard to case, so "x.Mp3"
    // finds "MP3".
    a.AddDecoder(std::make_unique<TNamedDecoder>("first", "WAV;MP3"));
    a.AddDecoder(std::make_unique<TNamedDecoder>("second", "MP3"));
    EXPECT_EQ(a.DecoderFor("/music/x.wav")->Description(), "first");
    EXPECT_EQ(a.DecoderFor("x.Mp3")->Description(), "second"); // the last loaded wins
    EXPECT_EQ(a.DecoderFor("x.mid"), nullptr);
    EXPECT_EQ(a.DecoderFor("noextension"), nullptr);
    // No decoder claims .mid, so the acquisition refuses to start at all. This differs from a bad
    // file of a known type, which starts and then fails.
    EXPECT_FALSE(a.AcquireWaveform("x.mid"));
    // The table is filled to MaxDecoders, and the add after that is refused.
    while (a.DecoderCount() < TWaveformAcquisition::MaxDecoders)
        ASSERT_TRUE(a.AddDecoder(std::make_unique<TNamedDecoder>("more", "XM")));
    EXPECT_FALSE(a.AddDecoder(std::make_unique<TNamedDecoder>("one too many", "XM")));
    a.LoadInputPlugins(); // unloads everything, then the built-in decoder
    EXPECT_EQ(a.DecoderCount(), 1u);
    // The built-in decoder must claim at least WAV, FLAC and OGG.
    const std::string known = a.DecoderFor("x.wav")->Extensions();
    for (const char* ext : {"WAV", "FLAC", "OGG"})
        EXPECT_NE(known.find(ext), std::string::npos) << ext;
}

// A second AcquireWaveform while the 60 s song is still decoding ends that run. Afterwards the
// waveform holds only the short song's 100 samples.
TEST(Acquisition, ANewSongEndsTheRunningAcquisition) {
    ScratchDir dir;
    const std::string longSong = dir / "long.wav", shortSong = dir / "short.wav";
    ASSERT_TRUE(test::WriteSine(longSong, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 60.0));
    ASSERT_TRUE(test::WriteSine(shortSong, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, 1.0));
    TWaveform w;
    TWaveformAcquisition a(w);
    a.LoadInputPlugins();
    std::atomic<int> done{0};
    ASSERT_TRUE(a.AcquireWaveform(longSong, [&](int32_t) { ++done; }));
    // The long song adds 1 for each report it makes. The short song adds 100 for a correct report
    // and 1000 for any other count. A total in [100, 1000) therefore proves that the short song
    // reported exactly 100.
    ASSERT_TRUE(a.AcquireWaveform(shortSong, [&](int32_t n) { done += n == 100 ? 100 : 1000; }));
    ASSERT_TRUE(WaitIdle(a));
    EXPECT_EQ(w.SampleCount(), 100);
    EXPECT_GE(done.load(), 100); // the short song's report, whatever the long one managed
    EXPECT_LT(done.load(), 1000);
}

// A WAV header whose fields can be set to lie.
std::vector<uint8_t> WavHeader(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits,
                               uint32_t dataBytes) {
    std::vector<uint8_t> h;
    // Writes little-endian, low byte first, as RIFF requires.
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            h.push_back(uint8_t(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        h.push_back(uint8_t(v));
        h.push_back(uint8_t(v >> 8));
    };
    // Block align is channels times bytes per sample, for example 2 * 16 / 8 = 4. With zero
    // channels it is 0, so the byte rate written below is 0 too.
    const uint16_t block = uint16_t(channels * bits / 8);
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size covers "WAVE" (4 bytes), the fmt chunk (8 + 16) and the data chunk header (8),
    // giving 36 bytes plus the data.
    u32(36 + dataBytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    u32(16);
    u16(format);
    u16(channels);
    u32(rate);
    u32(rate * block);
    u16(block);
    u16(bits);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    u32(dataBytes);
    return h;
}

// Each case must fail with its own path in File, a non-empty Message, and the decoder left closed.
// The cases are plain text, an empty file, zero channels, zero rate, and a RIFF header cut after 7
// bytes.
TEST(SongDecoder, BadFilesGiveAClearError) {
    ScratchDir dir;
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"text.wav", std::vector<uint8_t>(300, 'a')},        {"empty.mp3", {}},
        {"nochannels.wav", WavHeader(1, 0, 44100, 16, 0)},   {"norate.wav", WavHeader(1, 2, 0, 16, 0)},
        {"truncated.wav", {'R', 'I', 'F', 'F', 0x24, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::string path = dir / c.name;
        test::WriteBytes(path, c.bytes);
        TSongDecoder d;
        const TResult r = d.Open(path);
        EXPECT_FALSE(r.Ok) << c.name;
        EXPECT_EQ(r.File, path);
        EXPECT_FALSE(r.Message.empty());
        EXPECT_FALSE(d.IsOpen());
    }
}

// The header claims 0x7ffffff0 data bytes, but only 16000 follow: one second of 8000 Hz mono
// 16-bit audio. Both the decoder and the acquisition must stop at the real end, giving 8000 frames
// and 100 curve samples.
TEST(SongDecoder, AHeaderThatClaimsMoreDataReadsWhatIsThere) {
    ScratchDir dir;
    const std::string path = dir / "liar.wav";
    auto bytes = WavHeader(1, 1, 8000, 16, 0x7ffffff0); // claims about 17 hours
    bytes.resize(bytes.size() + 8000 * 2, 0x10);        // holds one second
    test::WriteBytes(path, bytes);
    TSongDecoder d;
    ASSERT_TRUE(d.Open(path).Ok);
    std::vector<float> buf(4096);
    int64_t total = 0;
    // Reading goes on until ReadFloat returns zero or less.
    for (int64_t n; (n = d.ReadFloat(buf.data(), 4096)) > 0;)
        total += n;
    EXPECT_EQ(total, 8000);

    TWaveform w;
    TWaveformAcquisition a(w);
    a.LoadInputPlugins();
    ASSERT_TRUE(a.AcquireWaveform(path));
    ASSERT_TRUE(WaitIdle(a));
    EXPECT_EQ(w.SampleCount(), 100);
}

// Half of a 3 s MP3 plus 77 bytes should decode to roughly 150 curve samples. The bounds of 100
// and 250 leave room for the cut frame and for encoder padding.
TEST(SongDecoder, ATruncatedMp3DecodesWhatIsThere) {
    ScratchDir dir;
    const std::string path = dir / "song.mp3";
    if (!test::WriteSine(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 3.0))
        GTEST_SKIP() << "this libsndfile writes no MP3";
    auto bytes = test::ReadBytes(path);
    bytes.resize(bytes.size() / 2 + 77); // cut mid-frame
    test::WriteBytes(path, bytes);
    TWaveform w;
    TWaveformAcquisition a(w);
    a.LoadInputPlugins();
    ASSERT_TRUE(a.AcquireWaveform(path));
    ASSERT_TRUE(WaitIdle(a));
    EXPECT_GT(w.SampleCount(), 100);
    EXPECT_LT(w.SampleCount(), 250);
}

} // namespace
} // namespace corva
