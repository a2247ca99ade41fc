// The Helios plug-in: frame packing, and the control flow against a fake DAC behind the thin USB
// layer (no device is needed).
#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "plugins/helios/HeliosDriver.h"
#include "plugins/helios/HeliosProtocol.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeHelios.h"

namespace corva::test {
namespace {

using namespace corva::dacs;
using namespace corva::dacs::helios;

// Each point packs to 7 bytes and the trailer to 5, so two points give 19.
TEST(HeliosFrames, PackingPutsTwelveBitCoordinatesAndTheTrailer) {
    // The first point checks the nibble split: x 0x123 and y 0xBA9 go out as the bytes 12 3B A9,
    // and its four colour values follow in order.
    const TDacPoint pts[2] = {{0x123, 0x456, 1, 2, 3, 4}, {4095, 0, 255, 0, 0, 0}};
    uint8_t out[MaxFrameBytes];
    ASSERT_EQ(PackFrame(pts, 2, 30000, FlagStartImmediately, out), 2 * 7 + 5u);
    // Reversing y turns 0x456 into 0xBA9.
    const uint16_t y0 = 4095 - 0x456; // the DAC's y grows upwards
    const uint8_t want[] = {0x12,
                            uint8_t(0x30 | y0 >> 8),
                            uint8_t(y0 & 0xFF),
                            1,
                            2,
                            3,
                            4,
                            0xFF,
                            0xFF,
                            0xFF,
                            255,
                            0,
                            0,
                            0,
                            0x30,
                            0x75,
                            2,
                            0,
                            FlagStartImmediately};
    // The trailer holds the rate 30000 (0x7530) and the point count 2, both low byte first, then
    // the flags.
    for (size_t i = 0; i < sizeof want; ++i)
        EXPECT_EQ(out[i], want[i]) << "byte " << i;
    // Rates outside what the DAC takes are limited in the trailer.
    PackFrame(pts, 1, 100000, 0, out);
    // A one-point frame's trailer starts at byte 7, so bytes 7 and 8 are the rate.
    EXPECT_EQ(out[7] | out[8] << 8, MaxRate);
}

// Every output must satisfy n % 64 != 45; adding 64 keeps the unsigned subtraction from wrapping
// when n < 45 (44 gives 63).
TEST(HeliosFrames, FrameSizesTheFirmwareIgnoresAreAvoided) {
    struct Case {
        size_t In;
        int32_t Rate;
        size_t Out;
        int32_t OutRate;
    } cases[] = {
        {44, 30000, 44, 30000},   {45, 45000, 44, 44000},   {109, 10900, 108, 10800},
        {110, 30000, 110, 30000}, {173, 30000, 172, 29826}, {4095, 30000, 4095, 30000},
    };
    for (const auto& c : cases) {
        size_t n = c.In;
        int32_t rate = c.Rate;
        AvoidSizeFault(n, rate);
        EXPECT_EQ(n, c.Out) << c.In;
        EXPECT_EQ(rate, c.OutRate) << c.In;
        EXPECT_NE((n + 64 - 45) % 64, 0u) << c.In;
    }
}

class HeliosFlow : public ::testing::Test {
protected:
    // bus is saved as a raw pointer before b is moved into the driver; operator[] creates the two
    // fake DACs at USB paths 1-4 and 1-2.
    HeliosFlow() {
        auto b = std::make_unique<TFakeBus>();
        bus = b.get();
        bus->Dacs["1-4"];
        bus->Dacs["1-2"];
        driver = std::make_unique<THeliosDriver>(std::move(b));
    }
    // Quiet mode keeps discovery messages out of the test output; the permission test turns it
    // off.
    void SetUp() override { env.Set("CORVA_DACS_QUIET", "1"); }
    TFakeHelios& Dac(const char* where) { return bus->Dacs[where]; }
    // Copied under the DAC's mutex because the driver appends to Log from its own thread.
    std::string Log(const char* where) {
        std::lock_guard lock(Dac(where).M);
        return Dac(where).Log;
    }
    // Each cycle draws the frame and swaps it in, as the host's play loop does.
    void Play(int channel, const std::vector<TDriverPoint>& frame, int cycles, int cycleMs) {
        for (int i = 0; i < cycles; ++i) {
            driver->Draw(channel, frame.data(), int32_t(frame.size()));
            driver->ChangeFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs));
        }
    }
    TEnv env;
    TFakeBus* bus;
    std::unique_ptr<THeliosDriver> driver;
};

TEST_F(HeliosFlow, EachDacIsAChannelAndEveryFrameWaitsForTheDoubleBuffer) {
    ASSERT_TRUE(driver->Present());
    ASSERT_EQ(driver->NumDevices(), 2);
    char info[200];
    ASSERT_TRUE(driver->ChannelInfo(0, info, sizeof info));
    // Channel 0 is expected to be the DAC at 1-2, although 1-4 was added first.
    EXPECT_NE(std::string(info).find("Helios Beam? at USB 1-2"), std::string::npos) << info;
    ASSERT_TRUE(driver->InitDevice());
    ASSERT_TRUE(driver->InitShow(0));
    TDriverParams p{7, 30000, 0};
    EXPECT_TRUE(driver->Params(0, &p));
    Play(0, Square(5000), 15, 15); // larger than the DAC takes
    ASSERT_TRUE(driver->HaltShow(0));

    TFakeHelios& d = Dac("1-2");
    std::lock_guard lock(d.M);
    ASSERT_GE(d.Frames.size(), 5u);
    EXPECT_EQ(d.FramesWithoutReady, 0) << "a frame was sent without asking whether the DAC had room";
    for (const auto& f : d.Frames) {
        // The point count sits in the two bytes before the flag byte, low byte first.
        const size_t n = f[f.size() - 3] | f[f.size() - 2] << 8;
        EXPECT_EQ(n, MaxPoints) << "resampled to what the DAC takes";
        EXPECT_EQ(f.size(), n * 7 + 5);
        EXPECT_EQ(f[f.size() - 1] & FlagPlayOnce, 0);
    }
    // 'O' must come right before the first 'F', so the shutter opens just before the first frame
    // and not earlier.
    EXPECT_EQ(d.Log.find('O'), d.Log.find('F') - 1)
        << "shutter opened just before the first frame: " << d.Log;
    EXPECT_EQ(d.Log.substr(d.Log.size() - 2), "XC") << "stopped and shutter closed at the end";
    EXPECT_EQ(Log("1-4"), "") << "the other channel was never started";
}

TEST_F(HeliosFlow, StalledHostStopsTheDac) {
    ASSERT_TRUE(driver->Present());
    driver->InitShow(0);
    TDriverParams p{7, 30000, 0};
    driver->Params(0, &p);
    // At 30000 pps, a 300-point frame lasts 10 ms.
    Play(0, Square(300), 20, 10);
    const std::string before = Log("1-2");
    // Stops already logged while playing are counted so that only a stop caused by the stall
    // counts.
    const size_t stops = size_t(std::count(before.begin(), before.end(), 'X'));
    const int64_t stalled = MonoUs();
    ASSERT_TRUE(WaitUntil(
        [&] {
            const auto l = Log("1-2");
            return size_t(std::count(l.begin(), l.end(), 'X')) > stops;
        },
        1000));
    // The limit is one 10 ms frame, plus the 100 ms allowed, plus 50 ms of slack.
    EXPECT_LT(MonoUs() - stalled, 10000 + 100000 + 50000);
    driver->HaltShow(0);
}

TEST_F(HeliosFlow, LostDacIsOpenedAgainWhenItReturns) {
    ASSERT_TRUE(driver->Present());
    driver->InitShow(0);
    const auto frame = Square(300);
    Play(0, frame, 10, 10);
    {
        std::lock_guard lock(Dac("1-2").M);
        // Gone makes the fake DAC act as unplugged; it is set under the DAC's mutex because the
        // driver thread reads it.
        Dac("1-2").Gone = true;
    }
    int64_t slowest = 0;
    for (int i = 0; i < 30; ++i) {
        const int64_t t = MonoUs();
        driver->Draw(0, frame.data(), int32_t(frame.size()));
        driver->ChangeFrame();
        slowest = std::max(slowest, MonoUs() - t);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Each Draw plus ChangeFrame must return within 20 ms while the DAC is away.
    EXPECT_LT(slowest, 20000) << "the host never waits for a lost DAC";
    size_t before;
    {
        std::lock_guard lock(Dac("1-2").M);
        Dac("1-2").Gone = false;
        before = Dac("1-2").Frames.size();
    }
    // Up to 300 cycles of about 10 ms each, so about 3 s for the driver to reopen the DAC and
    // deliver more than three new frames.
    for (int i = 0; i < 300; ++i) {
        Play(0, frame, 1, 10);
        std::lock_guard lock(Dac("1-2").M);
        if (Dac("1-2").Frames.size() > before + 3) break;
    }
    std::lock_guard lock(Dac("1-2").M);
    EXPECT_GT(Dac("1-2").Frames.size(), before + 3);
    EXPECT_GE(Dac("1-2").Opens, 3); // discovery, first open, open after the return
}

TEST_F(HeliosFlow, ADacWithoutPermissionIsListedAndExplained) {
    // Denied makes opening this DAC fail for lack of permission, yet it must still be counted.
    Dac("1-2").Denied = true;
    env.Set("CORVA_DACS_QUIET", "");
    // Quiet mode is switched off so that the explanation reaches stderr, where CaptureStderr
    // collects it.
    unsetenv("CORVA_DACS_QUIET");
    testing::internal::CaptureStderr();
    EXPECT_TRUE(driver->Present());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(driver->NumDevices(), 2);
    EXPECT_NE(said.find("1-2 cannot be opened: no permission"), std::string::npos) << said;
    EXPECT_NE(said.find("60-corva-helios.rules"), std::string::npos) << said;
    EXPECT_EQ(LastKvdError(), KvdNoPermission);
}

TEST(HeliosPlugin, LoadsAsTheHostLoadsItAndFindsNoDacWithoutOne) {
    // The plug-in goes through TLoadedPlugin, the way the host loads it; without a Helios DAC,
    // channel 0 is refused and drawing to it must do no harm.
    TLoadedPlugin kvd("helios");
    if (!kvd.Loaded()) GTEST_SKIP() << "helios.kvd is not built (libusb missing)";
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_NE(id, KV_NONE);
    // 21 bytes: a name of up to 20 characters plus its terminator.
    char name[21];
    kvd.GetName(name);
    EXPECT_STREQ(name, "Helios DAC");
    EXPECT_EQ(kvd.Kind(), KV_KIND_FRAME);
    if (kvd.DevicePresent()) GTEST_SKIP() << "a Helios DAC is attached";
    EXPECT_EQ(kvd.NumDevices(id), 0);
    EXPECT_FALSE(kvd.InitShow(id, 0));
    TDriverPoint pt{};
    kvd.Draw(id, 0, &pt, 1);
    kvd.ChangeFrame(id);
    EXPECT_TRUE(kvd.Halt());
}

} // namespace
} // namespace corva::test
