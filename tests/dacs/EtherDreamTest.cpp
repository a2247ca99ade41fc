// The Ether Dream plug-in against a DAC of our own that follows the protocol strictly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "plugins/common/DacPoints.h"
#include "tests/core/TestSupport.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeEtherDream.h"

namespace corva::test {
namespace {

using corva::dacs::SignedX;
using corva::dacs::SignedY;

uint16_t FreeUdpPort() {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
}

// The DAC's once-a-second broadcast: MAC, revisions, buffer capacity, maximum rate, status.
std::vector<uint8_t> Broadcast(uint16_t capacity, uint32_t maxRate) {
    std::vector<uint8_t> b(36, 0);
    const uint8_t mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::copy(mac, mac + 6, b.begin());
    b[10] = uint8_t(capacity);
    b[11] = uint8_t(capacity >> 8);
    for (int i = 0; i < 4; ++i)
        b[12 + i] = uint8_t(maxRate >> (8 * i));
    return b;
}

class EtherDreamPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
        env.Set("CORVA_DACS_QUIET", "1");
    }
    // Loads the plug-in for one DAC at the fake's address and starts its show.
    uint16_t Start(TLoadedPlugin& kvd, int32_t pps) {
        const uint16_t id = kvd.RegisterAsHost();
        EXPECT_TRUE(kvd.DevicePresent());
        EXPECT_TRUE(kvd.InitDevice(id));
        kvd.SetRate(id, 0, pps);
        EXPECT_TRUE(kvd.InitShow(id, 0));
        return id;
    }
    void Play(TLoadedPlugin& kvd, uint16_t id, const std::vector<TDriverPoint>& frame, int cycles,
              int cycleMs) {
        for (int i = 0; i < cycles; ++i) {
            kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
            kvd.ChangeFrame(id);
            std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs));
        }
    }
    TEnv env;
};

TEST_F(EtherDreamPlugin, FindsDacsByBroadcastAndByConfiguredAddress) {
    TFakeEtherDream heard, configured;
    const uint16_t port = FreeUdpPort();
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "400");
    env.Set("CORVA_ETHERDREAM_DISCOVERY_PORT", std::to_string(port));
    env.Set("CORVA_ETHERDREAM_PORT", std::to_string(heard.Port()));
    // The heard DAC is also configured: it is listed once.
    env.Set("CORVA_ETHERDREAM_ADDRESSES", heard.Address() + "," + configured.Address());
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const auto good = Broadcast(1799, 50000);
        const std::vector<uint8_t> shortOne(good.begin(), good.end() - 1), longOne(40, 0xFF);
        while (!done) {
            for (const auto* b : {&shortOne, &good, &longOne})
                sendto(fd, b->data(), b->size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        close(fd);
    });
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_NE(id, KV_NONE);
    EXPECT_TRUE(kvd.DevicePresent());
    done = true;
    sender.join();
    ASSERT_EQ(kvd.NumDevices(id), 2);
    EXPECT_NE(kvd.Info(0).find("00:11:22:33:44:55 at 127.0.0.1"), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(0).find("buffer 1799 points, up to 50000 pps"), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(1).find(configured.Address()), std::string::npos) << kvd.Info(1);
    // The scan-speed limit is the DAC's own, and a faster request is limited and reported.
    TDriverParams fast{7, 90000, 0};
    EXPECT_FALSE(kvd.Params(id, 0, &fast));
    EXPECT_NE(kvd.GetError(), 0);
}

TEST_F(EtherDreamPlugin, KeepsTheBufferToppedUpAndEndsStopped) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    auto frame = Square(300);
    frame[5].Repeat = 2; // shown three times
    Play(kvd, id, frame, 20, 10);
    dac.TakeLowWater(); // from here on the stream is running
    Play(kvd, id, frame, 50, 10);
    const size_t low = dac.TakeLowWater();
    ASSERT_TRUE(kvd.HaltShow(id, 0));

    const auto c = dac.Counts();
    EXPECT_EQ(c.Overflows, 0);
    EXPECT_EQ(c.Underflows, 0);
    EXPECT_EQ(c.Invalid, 0);
    EXPECT_EQ(c.Unknown, 0);
    EXPECT_EQ(c.Prepares, 1);
    EXPECT_EQ(c.Begins, 1);
    EXPECT_GT(low, 300u) << "the buffer is kept well filled, not refilled a frame at a time";
    EXPECT_LE(c.LargestPacket, 1000u);
    EXPECT_EQ(dac.Playback(), 0);
    EXPECT_TRUE(WaitUntil([&] { return !dac.Connected(); }, 1000));

    // The points as played: DAC coordinates (y up), 16-bit colours, the repeat written out.
    const auto played = dac.Played();
    ASSERT_GT(played.size(), 1000u);
    auto at = std::find_if(played.begin(), played.end(), [&](const auto& p) {
        return p.X == SignedX(frame[4].X) && p.Y == SignedY(frame[4].Y);
    });
    ASSERT_NE(at, played.end());
    ASSERT_LT(at + 5, played.end());
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(at[k].X, SignedX(frame[5].X)) << k;
    EXPECT_EQ(at[4].X, SignedX(frame[6].X));
    EXPECT_EQ(at[1].R, 255 * 257);
    EXPECT_EQ(at[1].G, 5 * 257);
    EXPECT_EQ(at[1].I, 255 * 257);
}

TEST_F(EtherDreamPlugin, RateChangesAreQueuedAndTakenAtAPoint) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    const auto frame = Square(200);
    Play(kvd, id, frame, 20, 10);
    EXPECT_EQ(dac.Rate(), 30000u);
    kvd.SetRate(id, 0, 20000);
    Play(kvd, id, frame, 30, 10);
    kvd.HaltShow(id, 0);
    const auto c = dac.Counts();
    EXPECT_EQ(c.Queues, 1);
    EXPECT_EQ(c.RateChanges, 1);
    EXPECT_EQ(c.Begins, 1) << "a rate change does not restart the stream";
    EXPECT_EQ(c.Underflows + c.Overflows + c.Invalid, 0);
    EXPECT_EQ(dac.Rate(), 20000u);
}

TEST_F(EtherDreamPlugin, RecoversFromUnderflowWithoutABurstOfResets) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    const auto frame = Square(200);
    Play(kvd, id, frame, 20, 10);
    dac.Underflow();
    Play(kvd, id, frame, 20, 10);
    EXPECT_EQ(dac.Counts().Prepares, 2) << "one prepare after the underflow";
    EXPECT_EQ(dac.Playback(), 2);
    EXPECT_EQ(dac.Counts().Unknown, 0);
    kvd.HaltShow(id, 0);
}

// An emergency stop is the operator's: the plug-in never clears it by itself, says why the beam is
// off, and clears it once when output is switched off and on again.
TEST_F(EtherDreamPlugin, EmergencyStopHoldsUntilOutputIsSwitchedOnAgain) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    const auto frame = Square(200);
    Play(kvd, id, frame, 20, 10);
    ASSERT_EQ(dac.Playback(), 2);

    dac.EStop(0); // the interlock closes again at once: a clear would succeed
    Play(kvd, id, frame, 60, 10);
    EXPECT_EQ(dac.Counts().Clears, 0) << "the plug-in cleared an emergency stop by itself";
    EXPECT_EQ(dac.Counts().Prepares, 1);
    EXPECT_NE(dac.Playback(), 2);
    EXPECT_NE(kvd.Info(0).find("emergency stop"), std::string::npos) << kvd.Info(0);
    EXPECT_EQ(kvd.GetError(), 5);

    // Output off and on: one clear, and the show goes on.
    kvd.HaltShow(id, 0);
    ASSERT_TRUE(kvd.InitShow(id, 0));
    for (int i = 0; i < 100 && dac.Playback() != 2; ++i)
        Play(kvd, id, frame, 1, 10);
    EXPECT_EQ(dac.Playback(), 2);
    EXPECT_EQ(dac.Counts().Clears, 1);
    EXPECT_EQ(kvd.Info(0).find("emergency stop"), std::string::npos) << kvd.Info(0);

    // A stop that a clear does not lift (the interlock still open) is not cleared again.
    dac.EStop(1000);
    kvd.HaltShow(id, 0);
    ASSERT_TRUE(kvd.InitShow(id, 0));
    Play(kvd, id, frame, 40, 10);
    EXPECT_EQ(dac.Counts().Clears, 2);
    EXPECT_NE(dac.Playback(), 2);
    kvd.HaltShow(id, 0);
}

// Refused points are counted and the stream recovers: the first model answers 'I' when its buffer
// overflows, and data while idle is refused until prepare and begin.
TEST_F(EtherDreamPlugin, RefusedPointsAreCountedAndTheStreamRecovers) {
    TFakeEtherDream dac(1000); // holds less than the plug-in is told
    dac.OverflowAnswer = 'I';
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_ETHERDREAM_BUFFER", "1800");
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 20000); // the plug-in aims at 60 ms, the DAC holds 50
    const auto frame = Square(200);
    Play(kvd, id, frame, 60, 10);
    auto counts = [&] {
        TKVChannelCounts c{};
        c.Size = sizeof c;
        auto fn = reinterpret_cast<KVChannelCountsFn>(kvd.Symbol("KVChannelCounts"));
        EXPECT_TRUE(fn && fn(id, 0, &c));
        return c;
    };
    const TKVChannelCounts first = counts();
    EXPECT_GT(first.Refused, 0u);
    EXPECT_GT(first.Points, 0u);
    EXPECT_EQ(first.Connected, 1u);
    EXPECT_GT(dac.Counts().Overflows, 0);
    // Once it has learnt what the DAC holds, it stops overfilling it, and the stream goes on.
    const int overflows = dac.Counts().Overflows;
    Play(kvd, id, frame, 60, 10);
    EXPECT_EQ(dac.Counts().Overflows, overflows);
    const size_t played = dac.Played().size();
    Play(kvd, id, frame, 30, 10);
    EXPECT_GT(dac.Played().size(), played + 4000);
    kvd.HaltShow(id, 0);
}

TEST_F(EtherDreamPlugin, StalledHostStopsTheDacWithin100ms) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    const auto frame = Square(300); // 10 ms
    Play(kvd, id, frame, 30, 10);
    ASSERT_EQ(dac.Playback(), 2);
    const int64_t stalled = MonoUs();
    ASSERT_TRUE(WaitUntil([&] { return dac.Playback() == 0; }, 1000));
    EXPECT_LT(MonoUs() - stalled, 10000 + 100000 + 50000);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(dac.Counts().Prepares, 1) << "a stalled host does not restart the DAC";
    EXPECT_EQ(dac.Counts().Stops, 1);
    Play(kvd, id, frame, 30, 10); // the host is back
    EXPECT_EQ(dac.Playback(), 2);
    kvd.HaltShow(id, 0);
}

TEST_F(EtherDreamPlugin, LostDacNeverBlocksTheHostAndIsReconnected) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = Start(kvd, 30000);
    const auto frame = Square(300);
    Play(kvd, id, frame, 20, 10);
    dac.Unplug();
    int64_t slowest = 0;
    for (int i = 0; i < 60; ++i) {
        const int64_t t = MonoUs();
        kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
        kvd.ChangeFrame(id);
        TDriverParams p{7, 30000, 0};
        kvd.Params(id, 0, &p);
        slowest = std::max(slowest, MonoUs() - t);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LT(slowest, 20000) << "the host's calls wait for nothing on the network";
    dac.Reopen();
    for (int i = 0; i < 400 && dac.Playback() != 2; ++i)
        Play(kvd, id, frame, 1, 10);
    EXPECT_EQ(dac.Playback(), 2);
    EXPECT_EQ(dac.Counts().Connections, 2);
    const int64_t t = MonoUs();
    kvd.HaltShow(id, 0);
    EXPECT_LT(MonoUs() - t, 1000000);
    EXPECT_EQ(dac.Playback(), 0);
}

// What KVGetStatus tells the host: streaming, an emergency stop with the DAC's reason (also when
// asked while nothing streams), a lost DAC, and the configured maximum of an address-only DAC.
TEST_F(EtherDreamPlugin, StatusTellsStateBufferRateAndWhyTheBeamIsOff) {
    TFakeEtherDream dac;
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    env.Set("CORVA_ETHERDREAM_MAX_RATE", "40000"); // where set, still the limit
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    auto getStatus = reinterpret_cast<KVGetStatusFn>(kvd.Symbol("KVGetStatus"));
    ASSERT_NE(getStatus, nullptr);
    auto status = [&](bool ask) {
        TKVChannelStatus st{};
        st.Size = sizeof st;
        st.Flags = ask ? KV_STATUS_ASK : 0;
        EXPECT_TRUE(getStatus(1, 0, &st));
        return st;
    };
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.DevicePresent());
    EXPECT_EQ(status(false).State, KV_STATE_IDLE);
    EXPECT_EQ(status(true).State, KV_STATE_CONNECTED) << "asked, the DAC answers";
    TKVChannelStatus small{};
    small.Size = sizeof small - 1;
    EXPECT_FALSE(getStatus(1, 0, &small));

    ASSERT_TRUE(kvd.InitDevice(id));
    TDriverParams fast{7, 60000, 0};
    EXPECT_FALSE(kvd.Params(id, 0, &fast));
    ASSERT_TRUE(kvd.InitShow(id, 0));
    const auto frame = Square(200);
    Play(kvd, id, frame, 30, 10);
    TKVChannelStatus st = status(false);
    EXPECT_EQ(st.State, KV_STATE_CONNECTED) << st.Reason;
    EXPECT_EQ(st.Rate, 40000);
    EXPECT_EQ(st.MaxRate, 40000);
    EXPECT_EQ(st.BufferSize, 1800u);
    EXPECT_GT(st.BufferFill, 200u);
    EXPECT_GT(st.Points, 5000u);

    dac.EStop(1000, 0x0006); // the interlock opened and is still open
    Play(kvd, id, frame, 20, 10);
    st = status(false);
    EXPECT_EQ(st.State, KV_STATE_ESTOP);
    EXPECT_STREQ(st.Reason, "emergency-stop input, input still active");
    EXPECT_EQ(st.Rate, 0);
    kvd.HaltShow(id, 0);
    ASSERT_TRUE(WaitUntil([&] { return !dac.Connected(); }, 1000)); // it takes one client at a time
    // Nothing streams now: asked, the DAC says the same from its greeting.
    st = status(true);
    EXPECT_EQ(st.State, KV_STATE_ESTOP);
    EXPECT_STREQ(st.Reason, "emergency-stop input, input still active");

    dac.Unplug();
    st = status(true);
    EXPECT_EQ(st.State, KV_STATE_LOST);
    EXPECT_NE(std::string(st.Reason), "");
}

} // namespace
} // namespace corva::test

namespace corva::test {
namespace {

// An Ether Dream known only by its address plays the 60 000 points per second asked (the protocol
// allows up to 100 000). Whether its 1 800-point buffer (30 ms) stays fed over ten seconds depends
// on how promptly the host delivers loopback traffic: bench/dacs measures it
// (BM_EtherDreamAddressOnly60k), not this test.
TEST(EtherDream, AddressOnlyDacPlaysTheRateAsked) {
    TEnv env;
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_DACS_QUIET", "1");
    TFakeEtherDream dac(1800);
    env.Set("CORVA_ETHERDREAM_ADDRESSES", dac.Address());
    TLoadedPlugin kvd("etherdream");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.DevicePresent());
    ASSERT_TRUE(kvd.InitDevice(id));
    TDriverParams p{7, 60000, 0};
    EXPECT_TRUE(kvd.Params(id, 0, &p)) << "the rate asked was limited";
    ASSERT_TRUE(kvd.InitShow(id, 0));
    const auto frame = Square(1000);
    for (int i = 0; i < 200 && (dac.Playback() != 2 || dac.Played().size() < 6000); ++i) {
        kvd.Draw(id, 0, frame.data(), int32_t(frame.size()));
        kvd.ChangeFrame(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dac.Playback(), 2);
    kvd.HaltShow(id, 0);
    EXPECT_EQ(dac.Rate(), 60000u);
    EXPECT_EQ(dac.Counts().Overflows, 0);
}

} // namespace
} // namespace corva::test

namespace corva::test {
namespace {

// Our receiver is checked by someone else's sender: the npm package @laser-dac/ether-dream streams
// to it, and the receiver must see a well-formed stream (no unknown command, no overflow).
TEST(EtherDreamReceiver, AgreesWithAnIndependentSender) {
    if (Shell("command -v node").empty() || Shell("command -v npm").empty())
        GTEST_SKIP() << "node is not installed: the receiver is not checked against an independent sender";
    const std::string npmDir = CORVA_DAC_NPM_DIR;
    const std::string module = npmDir + "/node_modules/@laser-dac/ether-dream/dist/EtherConn.js";
    if (!std::filesystem::exists(module))
        Shell("timeout 180 npm install --no-audit --no-fund --silent --prefix '" + npmDir +
              "' @laser-dac/ether-dream@0.4.2 >/dev/null 2>&1");
    if (!std::filesystem::exists(module)) GTEST_SKIP() << "npm could not install @laser-dac/ether-dream";

    TFakeEtherDream dac;
    ScratchDir dir;
    const std::string script = dir / "send.js";
    std::ofstream(script) << "const { EtherConn } = require('" << module << "');\n"
                          << "const c = new EtherConn();\n"
                          << "c.connect('127.0.0.1', " << dac.Port() << ").then((ok) => {\n"
                          << "  if (!ok) process.exit(2);\n"
                          << "  c.streamFrames(20000, (cb) => {\n"
                          << "    const pts = [];\n"
                          << "    for (let i = 0; i < 200; i++) pts.push({x: i * 100, y: 1234, r: 65535, g: "
                             "0, b: 0, i: 65535});\n"
                          << "    cb(pts);\n"
                          << "  });\n"
                          << "  setTimeout(() => c.sendStop(() => { c.close(); process.exit(0); }), 1000);\n"
                          << "});\n";
    const std::string out = Shell("timeout 20 node '" + script + "' >/dev/null 2>&1; echo $?");
    EXPECT_EQ(out, "0\n");
    const auto c = dac.Counts();
    EXPECT_EQ(c.Unknown, 0);
    EXPECT_EQ(c.Overflows, 0);
    EXPECT_GE(c.Prepares, 1);
    EXPECT_GE(c.Begins, 1);
    const auto played = dac.Played();
    // That sender restarts its connection after any refusal, so how much it gets played varies.
    EXPECT_GT(played.size(), 1000u);
    // x stays positive: that sender writes negative coordinates one too low.
    size_t matching = 0;
    for (const auto& p : played)
        matching += p.Y == 1234 && p.R == 65535 && p.X >= 0 && p.X % 100 == 0;
    EXPECT_EQ(matching, played.size()) << "every point arrived as sent";
}

} // namespace
} // namespace corva::test
