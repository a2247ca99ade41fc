#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "music/Waveform.h"

namespace corva {
namespace {

// 16-bit stereo PCM where the left sample at the first frame of tick k is (k % 100) × 256, every
// other left sample is -32768 and every right sample 0x7f7f: a sample taken from the wrong frame or
// the wrong channel shows at once.
std::vector<uint8_t> TickPattern(int rate, int64_t ticks) {
    std::vector<uint8_t> out;
    const int64_t frames = ticks * rate / 100;
    out.reserve(size_t(frames * 4));
    int64_t nextTick = 0;
    for (int64_t f = 0; f < frames; ++f) {
        int16_t left = -32768;
        if (f == nextTick * rate / 100) {
            left = int16_t((nextTick % 100) * 256);
            ++nextTick;
        }
        const auto l = uint16_t(left);
        out.insert(out.end(), {uint8_t(l & 0xff), uint8_t(l >> 8), 0x7f, 0x7f});
    }
    return out;
}

void Feed(TWaveform& w, const std::vector<uint8_t>& data, size_t block) {
    for (size_t at = 0; at < data.size(); at += block) {
        // Each block in its own buffer, so that a read past its end is a read past an allocation.
        std::vector<uint8_t> copy(data.begin() + long(at),
                                  data.begin() + long(std::min(data.size(), at + block)));
        w.Write(copy.data(), copy.size());
    }
}

TEST(Waveform, OneSamplePerTickFromTheFirstChannelWhateverTheBlockSize) {
    struct Case {
        int rate;
        size_t block;
    };
    // 1764 is exactly one tick at 44100 Hz stereo 16-bit; 777 and 1001 cut samples in two.
    for (const Case c :
         {Case{44100, 1764}, Case{44100, 777}, Case{44100, 1001}, Case{22050, 4096}, Case{8000, 3}}) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, blocks of " << c.block);
        const auto data = TickPattern(c.rate, 1000);
        auto w = std::make_unique<TWaveform>();
        ASSERT_TRUE(w->Open(c.rate, 2, 16));
        Feed(*w, data, c.block);
        // Exact tick count even where a tick is not a whole number of frames (22050 Hz).
        ASSERT_EQ(w->SampleCount(), 1000);
        for (int k = 0; k < 1000; ++k)
            ASSERT_EQ(w->Sample(k), k % 100) << "tick " << k;
    }
}

TEST(Waveform, ThreeMinutesOfCdAudioGive18000Samples) {
    auto w = std::make_unique<TWaveform>();
    ASSERT_TRUE(w->Open(44100, 2, 16));
    std::vector<uint8_t> block(44100 * 4, 0); // one second of silence per write
    for (int s = 0; s < 180; ++s)
        w->Write(block.data(), block.size());
    EXPECT_EQ(w->SampleCount(), 18000);
}

TEST(Waveform, SampleValues) {
    struct Case {
        int bits;
        std::vector<uint8_t> sample; // little-endian
        int8_t expected;
    };
    const Case cases[] = {
        {16, {0xff, 0x7f}, 127},  // 32767
        {16, {0x00, 0x01}, 1},    // 256
        {16, {0xff, 0x00}, 0},    // 255
        {16, {0xff, 0xff}, 0},    // -1 rounds toward zero
        {16, {0x00, 0xff}, -1},   // -256
        {16, {0x01, 0xff}, 0},    // -255
        {16, {0x00, 0x80}, -128}, // -32768
        {8, {0x00}, -128},        // 8-bit PCM is unsigned around 128
        {8, {0x80}, 0},
        {8, {0xff}, 127},
        {24, {0x12, 0x00, 0x40}, 64},
        {24, {0x00, 0x00, 0xc0}, -64},
        {32, {0x00, 0x00, 0x00, 0x20}, 32},
    };
    for (const Case& c : cases) {
        auto w = std::make_unique<TWaveform>();
        ASSERT_TRUE(w->Open(100, 1, c.bits)); // one frame per tick
        w->Write(c.sample.data(), c.sample.size());
        ASSERT_EQ(w->SampleCount(), 1);
        EXPECT_EQ(w->Sample(0), c.expected) << c.bits << "-bit sample " << int(c.sample.back());
    }
}

TEST(Waveform, ASongLongerThanAnHourKeeps360000Samples) {
    auto w = std::make_unique<TWaveform>();
    ASSERT_TRUE(w->Open(100, 1, 8)); // one byte per tick keeps the test small
    std::vector<uint8_t> minute(6000, 0xc0);
    for (int m = 0; m < 61; ++m)
        w->Write(minute.data(), minute.size());
    EXPECT_EQ(w->SampleCount(), TWaveform::MaxSamples);
    EXPECT_TRUE(w->Full());
    w->ComputeMaxAmplitude();
    EXPECT_EQ(w->MaxAmplitude(), 64);
}

TEST(Waveform, RatesBelowOneFramePerTickRepeatTheFrame) {
    auto w = std::make_unique<TWaveform>();
    ASSERT_TRUE(w->Open(1, 1, 16)); // one frame lasts 100 ticks
    const uint8_t frames[] = {0x00, 0x20, 0x00, 0x30};
    w->Write(frames, sizeof frames);
    ASSERT_EQ(w->SampleCount(), 200);
    EXPECT_EQ(w->Sample(99), 0x20);
    EXPECT_EQ(w->Sample(100), 0x30);
}

TEST(Waveform, UnusableFormatsTakeNoData) {
    struct Case {
        int rate, channels, bits;
    };
    for (const Case c : {Case{44100, 0, 16}, Case{0, 2, 16}, Case{-8000, 1, 8}, Case{44100, 2, 12},
                         Case{44100, 2, 0}, Case{44100, 100000, 16}}) {
        auto w = std::make_unique<TWaveform>();
        EXPECT_FALSE(w->Open(c.rate, c.channels, c.bits));
        std::vector<uint8_t> data(10000, 0x40);
        w->Write(data.data(), data.size());
        EXPECT_EQ(w->SampleCount(), 0);
    }
}

TEST(Waveform, OpenStartsAFreshCurve) {
    auto w = std::make_unique<TWaveform>();
    ASSERT_TRUE(w->Open(100, 1, 16));
    const uint8_t s[] = {0x00, 0x30, 0x00};
    w->Write(s, 3); // one sample and half of the next
    w->EndOfFile();
    EXPECT_TRUE(w->AcquisitionDone());
    ASSERT_TRUE(w->Open(100, 1, 16));
    EXPECT_EQ(w->SampleCount(), 0);
    EXPECT_EQ(w->Remainder(), 0);
    EXPECT_FALSE(w->AcquisitionDone());
    const uint8_t t[] = {0x00, 0x10};
    w->Write(t, 2); // the half sample of the earlier song is gone
    ASSERT_EQ(w->SampleCount(), 1);
    EXPECT_EQ(w->Sample(0), 0x10);
}

} // namespace
} // namespace corva
