// The IDN plug-in against a unit of our own (discovery and flow) and against tshark's IDN
// dissector (the wire format, checked by someone else's decoder).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "plugins/idn/IdnProtocol.h"
#include "tests/core/TestSupport.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeIdnUnit.h"

namespace corva::test {
namespace {

using namespace corva::dacs;

// Drives a channel as the host's play loop does: a frame per cycle.
void Play(TLoadedPlugin& kvd, uint16_t id, int channel, const std::vector<TDriverPoint>& frame, int cycles,
          int cycleMs) {
    for (int i = 0; i < cycles; ++i) {
        kvd.Draw(id, channel, frame.data(), int32_t(frame.size()));
        kvd.ChangeFrame(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(cycleMs));
    }
}

class IdnPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        env.Set("CORVA_IDN_BROADCAST", "0");
        env.Set("CORVA_IDN_SCAN_MS", "150");
        env.Set("CORVA_DACS_QUIET", "1");
        // These tests look at whole frames; the default wave mode is played end to end by the
        // playback tests.
        env.Set("CORVA_IDN_MODE", "frame");
    }
    TEnv env;
};

TEST_F(IdnPlugin, DiscoversOneChannelPerLaserProjectorService) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}, {2, 0x05, "DMX out"}, {3, 0x80, "Laser B"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_NE(id, KV_NONE);
    char name[21];
    kvd.GetName(name);
    EXPECT_STREQ(name, "IDN laser network");
    EXPECT_EQ(kvd.Kind(), KV_KIND_FRAME);
    EXPECT_TRUE(kvd.DevicePresent());
    ASSERT_EQ(kvd.NumDevices(id), 2);
    EXPECT_NE(kvd.Info(0).find("service 1 \"Laser A\""), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(1).find("service 3 \"Laser B\""), std::string::npos) << kvd.Info(1);
    EXPECT_NE(kvd.Info(0).find("TestUnit [01a0a1a2a3a4a5]"), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(0).find("frame mode"), std::string::npos) << kvd.Info(0);
    // Channels that do not exist are refused, never touched.
    EXPECT_FALSE(kvd.InitShow(id, 2));
    EXPECT_FALSE(kvd.InitShow(id, -1));
    kvd.Draw(id, 7, nullptr, 5);
    TDriverParams p{7, 30000, 0};
    EXPECT_FALSE(kvd.Params(id, 5, &p));
    EXPECT_FALSE(kvd.Params(id, 0, nullptr));
}

// The host's settings (KVConfigure) set the units and modes; a search after them keeps the
// channel numbers and takes the new mode; a variable that is set wins over a setting.
TEST_F(IdnPlugin, ConfiguredSettingsAreUsedUnlessAVariableIsSet) {
    TFakeIdnUnit a({{1, 0x80, "Laser A"}}), b({{1, 0x80, "Laser B"}});
    env.Set("CORVA_IDN_MODE", "");
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    auto configure = reinterpret_cast<KVConfigureFn>(kvd.Symbol("KVConfigure"));
    ASSERT_NE(configure, nullptr);
    EXPECT_FALSE(configure("nosuchkey", "1"));
    EXPECT_TRUE(configure("idnaddresses", a.Address().c_str()));
    EXPECT_TRUE(configure("idnmodes", "Laser A=frame"));
    EXPECT_TRUE(kvd.DevicePresent());
    ASSERT_EQ(kvd.NumDevices(id), 1);
    EXPECT_NE(kvd.Info(0).find("\"Laser A\" at " + a.Address()), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(0).find("frame mode"), std::string::npos) << kvd.Info(0);

    configure("idnmodes", "");
    configure("idnaddresses", (b.Address() + "," + a.Address()).c_str());
    EXPECT_TRUE(kvd.DevicePresent());
    ASSERT_EQ(kvd.NumDevices(id), 2);
    EXPECT_NE(kvd.Info(0).find("\"Laser A\""), std::string::npos) << "a known unit keeps its channel";
    EXPECT_NE(kvd.Info(0).find("wave mode"), std::string::npos) << kvd.Info(0);
    EXPECT_NE(kvd.Info(1).find("\"Laser B\""), std::string::npos) << kvd.Info(1);

    const int scansOfA = a.Scans, scansOfB = b.Scans;
    env.Set("CORVA_IDN_ADDRESSES", b.Address());
    configure("idnaddresses", a.Address().c_str());
    EXPECT_TRUE(kvd.DevicePresent());
    EXPECT_EQ(a.Scans, scansOfA) << "the variable wins over the setting";
    EXPECT_GT(b.Scans, scansOfB);
}

TEST_F(IdnPlugin, ModeIsChosenPerChannel) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}, {2, 0x80, "Laser B"}, {3, 0x80, "Laser C"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    env.Set("CORVA_IDN_MODE", "");
    env.Set("CORVA_IDN_MODES", "Laser B=frame,#3=frame,#3=wave");
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_EQ(kvd.NumDevices(id), 3);
    EXPECT_NE(kvd.Info(0).find("wave mode"), std::string::npos) << "the default" << kvd.Info(0);
    EXPECT_NE(kvd.Info(1).find("frame mode"), std::string::npos) << kvd.Info(1);
    EXPECT_NE(kvd.Info(2).find("wave mode"), std::string::npos) << "the last word counts" << kvd.Info(2);
}

// Two units behind one address: a late service map of the one is not taken for the other's.
TEST_F(IdnPlugin, ServiceMapsAreMatchedToTheirRequest) {
    TFakeIdnUnit a({{1, 0x80, "Laser A"}}), b({{1, 0x80, "Laser B"}});
    TFakeIdnUnit& late = a.Port() < b.Port() ? a : b; // asked first
    TFakeIdnUnit& prompt = a.Port() < b.Port() ? b : a;
    late.MapDelayMs = 400;   // after the plug-in has given up on it and asked the other
    prompt.MapDelayMs = 150; // which answers after the late answer has come in
    env.Set("CORVA_IDN_ADDRESSES", a.Address() + "," + b.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_EQ(kvd.NumDevices(id), 1);
    const std::string info = kvd.Info(0);
    EXPECT_NE(info.find(&late == &a ? "\"Laser B\"" : "\"Laser A\""), std::string::npos) << info;
    EXPECT_NE(info.find(prompt.Address()), std::string::npos) << info;
}

// A channel whose show started but never got a frame was never opened, and is not closed.
TEST_F(IdnPlugin, OnlyAnOpenedChannelIsClosed) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.InitDevice(id));
    ASSERT_TRUE(kvd.InitShow(id, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(kvd.HaltShow(id, 0));
    EXPECT_TRUE(unit.WaitForCloses(1));
    const TStream s = Decode(unit.Packets());
    EXPECT_TRUE(s.Closes.empty());
    EXPECT_TRUE(s.Frames.empty());
    EXPECT_TRUE(s.SessionClosed);
}

TEST_F(IdnPlugin, NoUnitMeansNoDevice) {
    env.Set("CORVA_IDN_ADDRESSES", "127.0.0.1:9"); // nobody answers there
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    EXPECT_FALSE(kvd.DevicePresent());
    EXPECT_EQ(kvd.NumDevices(id), 0);
    EXPECT_FALSE(kvd.InitShow(id, 0));
}

TEST_F(IdnPlugin, StreamsFramesPacedByTheClockAndClosesDark) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}, {3, 0x80, "Laser B"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.DevicePresent());
    ASSERT_TRUE(kvd.InitDevice(id));
    ASSERT_TRUE(kvd.InitShow(id, 1));
    kvd.SetRate(id, 1, 20000);
    const auto frame = Square(400); // 20 ms at 20000 pps, several packets
    Play(kvd, id, 1, frame, 30, 20);
    ASSERT_TRUE(kvd.HaltShow(id, 1));
    EXPECT_TRUE(unit.WaitForCloses(1));

    const TStream s = Decode(unit.Packets());
    EXPECT_TRUE(s.Faults.empty()) << s.Faults.front();
    EXPECT_LE(s.LargestPacket, 1454u);
    ASSERT_GE(s.Frames.size(), 20u);
    ASSERT_LE(s.Frames.size(), 45u) << "frames are paced by their duration, not sent as fast as possible";
    // Channel of service 3; discrete frame mode; the configuration goes out at least every 250 ms.
    int64_t lastConfig = 0;
    size_t contiguous = 0;
    for (size_t i = 0; i + 1 < s.Frames.size(); ++i) {
        const TMessage& f = s.Frames[i];
        EXPECT_EQ(f.Channel, 2);
        EXPECT_EQ(f.Samples.size(), 400u);
        EXPECT_EQ(f.Duration, 20000u);
        if (f.Config) {
            EXPECT_EQ(f.ServiceMode, 0x02);
            EXPECT_EQ(f.ServiceId, 3);
            lastConfig = f.AtUs;
        }
        EXPECT_TRUE(i == 0 ? f.Config : f.AtUs - lastConfig < 250000 + 25000) << i;
        if (s.Frames[i + 1].Timestamp - f.Timestamp == f.Duration) ++contiguous;
    }
    EXPECT_GE(contiguous * 10, (s.Frames.size() - 1) * 8) << "timestamps follow the frames' durations";
    // The samples are the host's points: x, y signed with y up, 8-bit colours; blanked first point.
    const auto& first = s.Frames.front().Samples;
    EXPECT_EQ(int16_t(BE16(&first[1][0])), SignedX(frame[1].X));
    EXPECT_EQ(int16_t(BE16(&first[1][2])), SignedY(frame[1].Y));
    EXPECT_EQ(first[1][4], 255);
    EXPECT_EQ(first[1][5], 1);
    EXPECT_EQ(first[1][7], 255);
    EXPECT_EQ(first[0][4] | first[0][7], 0);
    // It ends dark: a blank frame, the channel closed, the session closed.
    EXPECT_TRUE(s.Frames.back().Blank());
    ASSERT_EQ(s.Closes.size(), 1u);
    EXPECT_EQ(s.Closes[0].ServiceId, 3);
    EXPECT_TRUE(s.SessionClosed);
    EXPECT_EQ(unit.Packets().back().Bytes[0], 0x44);
}

TEST_F(IdnPlugin, StalledHostBlanksWithin100msAndKeepsTheLinkAlive) {
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.DevicePresent());
    kvd.InitDevice(id);
    kvd.InitShow(id, 0);
    kvd.SetRate(id, 0, 30000);
    Play(kvd, id, 0, Square(300), 10, 10); // 10 ms frames
    const int64_t stalledAt = MonoUs();
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    const TStream s = Decode(unit.Packets());
    kvd.HaltShow(id, 0);

    const TMessage* blank = nullptr;
    for (const auto& f : s.Frames) {
        if (f.AtUs > stalledAt && f.Blank()) {
            blank = &f;
            break;
        }
    }
    ASSERT_NE(blank, nullptr);
    EXPECT_LT(blank->AtUs - stalledAt, 10000 + 100000 + 50000) << "blanked too late";
    for (const auto& f : s.Frames) {
        if (f.AtUs > blank->AtUs) {
            EXPECT_TRUE(f.Blank()) << "lit frame after blanking";
        }
    }
    size_t alive = 0;
    for (int64_t k : s.KeepAlives)
        alive += k > blank->AtUs;
    EXPECT_GE(alive, 2u) << "a silent link is dropped by the unit";
}

TEST_F(IdnPlugin, TsharkDecodesTheStreamWithoutFaults) {
    if (Shell("command -v tshark").empty())
        GTEST_SKIP() << "tshark is not installed: the IDN stream is not checked by its dissector";
    ScratchDir dir;
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    TLoadedPlugin kvd("idn");
    ASSERT_TRUE(kvd.Loaded());
    const uint16_t id = kvd.RegisterAsHost();
    ASSERT_TRUE(kvd.DevicePresent());
    kvd.InitDevice(id);
    kvd.InitShow(id, 0);
    kvd.SetRate(id, 0, 100000);
    // The largest frame the host passes: resampled to the unit's 4000 points, not cut.
    Play(kvd, id, 0, Square(15000), 4, 45);
    kvd.HaltShow(id, 0);
    EXPECT_TRUE(unit.WaitForCloses(1));
    const auto packets = unit.Packets();
    const TStream s = Decode(packets);
    ASSERT_GE(s.Frames.size(), 2u);
    EXPECT_EQ(s.Frames[0].Samples.size(), 4000u);
    EXPECT_EQ(s.Frames[0].Duration, 40000u);
    // The last point of the frame is there: resampling keeps the whole picture.
    EXPECT_EQ(int16_t(BE16(&s.Frames[0].Samples.back()[0])), SignedX(1048));

    const std::string cap = dir / "idn.pcap";
    WriteCapture(cap, packets, unit.Port());
    const std::string tshark =
        "tshark -n -r " + cap + " -d udp.port==" + std::to_string(unit.Port()) + ",idn ";
    // The dissector calls a packet that is only a header malformed, though the standard makes the
    // empty channel message the keep-alive and the empty close a plain close: those are left out.
    const std::string faults = Shell(
        tshark + "-Y '(_ws.malformed || _ws.expert.severity >= \"warning\") && udp.length > 12' 2>/dev/null");
    EXPECT_EQ(faults, "") << "tshark found faults";
    const std::string fields =
        Shell(tshark + "-T fields -E separator=, -e idn.command -e idn.chunk_type "
                       "-e idn.service_mode -e idn.frame_sample_duration -e idn.close 2>/dev/null");
    EXPECT_NE(fields.find("0x40,0x03,0x02,40000"), std::string::npos) << fields.substr(0, 400);
    EXPECT_NE(fields.find("0x40,0xc0"), std::string::npos);
    EXPECT_NE(fields.find("0x44"), std::string::npos);
    size_t lines = 0;
    for (char c : fields)
        lines += c == '\n';
    EXPECT_EQ(lines, packets.size()) << "every packet is decoded as IDN";
}

TEST(IdnProtocol, MalformedRepliesAreRejected) {
    std::vector<uint8_t> scan(44, 0);
    scan[0] = 0x11;
    scan[4] = 40;
    std::vector<uint8_t> map(8 + 24, 0);
    map[0] = 0x13;
    map[4] = 4;
    map[5] = 24;
    map[7] = 1;
    map[8] = 5;
    map[9] = 0x80;
    idn::TScanReply r;
    std::vector<idn::TServiceEntry> services;
    ASSERT_TRUE(idn::ParseScanReply(scan.data(), scan.size(), r));
    ASSERT_TRUE(idn::ParseServiceMap(map.data(), map.size(), services));
    ASSERT_EQ(services.size(), 1u);
    EXPECT_EQ(services[0].ServiceId, 5);

    struct Case {
        const char* What;
        std::vector<uint8_t> Bytes;
        bool Map;
    };
    std::vector<Case> bad;
    auto with = [](std::vector<uint8_t> v, size_t at, uint8_t x) {
        v[at] = x;
        return v;
    };
    bad.push_back({"short scan reply", {scan.begin(), scan.begin() + 30}, false});
    bad.push_back({"scan record larger than the packet", with(scan, 4, 200), false});
    bad.push_back({"scan record too small", with(scan, 4, 12), false});
    bad.push_back({"wrong command", with(scan, 0, 0x13), false});
    bad.push_back({"more entries than bytes", with(map, 7, 9), true});
    bad.push_back({"relay entries past the end", with(map, 6, 200), true});
    bad.push_back({"entries too small", with(map, 5, 4), true});
    bad.push_back({"header larger than the packet", with(map, 4, 250), true});
    bad.push_back({"short map", {map.begin(), map.begin() + 6}, true});
    for (const auto& c : bad) {
        const bool ok = c.Map ? idn::ParseServiceMap(c.Bytes.data(), c.Bytes.size(), services)
                              : idn::ParseScanReply(c.Bytes.data(), c.Bytes.size(), r);
        EXPECT_FALSE(ok) << c.What;
    }
}

} // namespace
} // namespace corva::test
