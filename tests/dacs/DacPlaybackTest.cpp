// The play engine plays a show into each DAC plug-in, loaded as the program loads it, talking to
// its fake DAC: on the standard output and on two physical projectors on further channels, with
// the cycle run by the caller (normal playback) and on the play thread (high quality).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "output/playback/PlayEngine.h"
#include "plugins/common/DacPoints.h"
#include "tests/core/TestSupport.h"
#include "tests/dacs/DacTestSupport.h"
#include "tests/dacs/FakeEtherDream.h"
#include "tests/dacs/FakeHelios.h"
#include "tests/dacs/FakeIdnUnit.h"
#include "tests/show/ShowFixtures.h"

namespace corva::test {
namespace {

using corva::dacs::SignedX;
using corva::dacs::SignedY;

constexpr int32_t Pps = 20000;
constexpr int PointsPerFrame = 200;
constexpr int Outputs = 3; // the standard output and two physical projectors

// Output o's picture: a lit square of 200 points in its own colour (red tells them apart).
uint8_t Red(int o) {
    return uint8_t(250 - 60 * o);
}
struct TShowPoint {
    uint16_t X, Y;
};
TShowPoint ShowPoint(int k) {
    const int side = k / 50, t = k % 50 * 40;
    return {uint16_t(side == 0 ? 1048 + t : side == 1 ? 3048 : side == 2 ? 3048 - t : 1048),
            uint16_t(side == 0 ? 1048 : side == 1 ? 1048 + t : side == 2 ? 3048 : 3048 - t)};
}

// A show of three tracks: track 0 on the standard output, tracks 1 and 2 on projectors routed to
// channels 1 and 2 of the same plug-in.
struct TShow {
    TShow(TLaserDevices& devices, const std::string& plugin) {
        for (int o = 0; o < Outputs; ++o) {
            TFrameObj* f = Source.Add(0, 0);
            for (int k = 0; k < PointsPerFrame; ++k) {
                const TShowPoint p = ShowPoint(k);
                f->AddColorPoint(1, 0, float(p.X), float(p.Y), 2048, Red(o), 100, 50);
            }
            TTrack* track = o == 0 ? Timeline.Tracks.front().get() : Timeline.AddTrack();
            track->AddScene(&Source, o, 0)->SetLength(100000);
            if (o == 0) continue;
            track->FreshProjectors = true;
            track->AssignProjector("P" + std::to_string(o))->SetDevice(plugin, o);
            EXPECT_NE(devices.FindPhysicalDevice(plugin, o, true), nullptr);
        }
    }
    TFakeSource Source{0};
    TTimeline Timeline;
};

// The host: the plug-in copied into a folder of its own (fresh plug-in state per test), scanned,
// selected as the standard device on channel 0.
struct THost {
    THost(const std::string& plugin, const std::string& name,
          const std::string& folder = CORVA_DAC_PLUGIN_DIR) {
        std::filesystem::create_directories(Dir.Path() / "plugins");
        std::filesystem::copy_file(folder + "/" + plugin + ".kvd", Dir.Path() / "plugins" / (plugin + ".kvd"));
        Devices.ScanDrivers((Dir.Path() / "plugins").string());
        const int32_t index = Devices.IndexOf(name);
        EXPECT_GE(index, 0);
        Devices.SelectDevice(index, 0);
    }
    ScratchDir Dir;
    TLaserDevices Devices;
};

void Configure(TPlayEngine& e, TLaserDevices& devices, TTimeline& timeline) {
    e.UseProgramSettings = false;
    e.Pipeline.Config = TPipelineSettings{};
    e.Pipeline.Config.ScanSpeed = Pps;
    e.Pipeline.Config.Shift = 0;
    e.Pipeline.Config.MaxDist = 100000; // the jump between frames is its one start blank
    e.Pipeline.Config.NoReturn = true;
    e.Devices = &devices;
    e.Timeline = &timeline;
    e.Mode = PlayShow;
    e.TEnd = 1e9;
}

// Plays for the given time in the chosen host; returns the seconds played.
double PlayFor(TPlayEngine& e, bool hq, int ms) {
    const auto begin = std::chrono::steady_clock::now();
    const auto end = begin + std::chrono::milliseconds(ms);
    if (hq) {
        EXPECT_TRUE(e.StartThread());
        std::this_thread::sleep_until(end);
        e.StopThread();
    } else {
        e.Start();
        while (std::chrono::steady_clock::now() < end) {
            e.Cycle();
            const int64_t due = e.NextCycleDue() - SteadyPointClock().Now();
            if (due > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(due));
        }
        e.Stop();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

class DacPlayback : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { env.Set("CORVA_DACS_QUIET", "1"); }
    TEnv env;
};

TEST_P(DacPlayback, IdnUnitGetsTheShowOnEveryOutput) {
    const bool hq = GetParam();
    TFakeIdnUnit unit({{1, 0x80, "Laser A"}, {2, 0x80, "Laser B"}, {3, 0x80, "Laser C"}});
    env.Set("CORVA_IDN_BROADCAST", "0");
    env.Set("CORVA_IDN_SCAN_MS", "150");
    env.Set("CORVA_IDN_ADDRESSES", unit.Address());
    THost host("idn", "IDN laser network");
    ASSERT_NE(host.Devices.CurrentDevice(), nullptr);
    TShow show(host.Devices, "IDN laser network");
    TPlayEngine e;
    Configure(e, host.Devices, show.Timeline);
    const double seconds = PlayFor(e, hq, 1000);
    host.Devices.SelectDevice(-1, -1);
    EXPECT_TRUE(unit.WaitForCloses(Outputs));

    const auto packets = unit.Packets();
    for (int o = 0; o < Outputs; ++o) {
        SCOPED_TRACE("output " + std::to_string(o));
        const TStream s = DecodeChannel(packets, uint8_t(o));
        EXPECT_TRUE(s.Faults.empty()) << s.Faults.front();
        // Wave mode by default: every packet a whole chunk that fits one packet.
        EXPECT_TRUE(s.Frames.empty());
        ASSERT_GE(s.Waves.size(), 10u);
        EXPECT_EQ(s.Waves.front().ServiceMode, 0x01);
        // The samples are the show's frames one after the other: the jump's blank, then the 200
        // points as the protocol scales them, in the output's colour.
        size_t frames = 0;
        for (size_t i = 0; i + PointsPerFrame + 1 <= s.Samples.size(); ++i) {
            const auto& blank = s.Samples[i];
            const auto& first = s.Samples[i + 1];
            if (blank[7] != 0 || first[7] == 0 || int16_t(BE16(&first[0])) != SignedX(ShowPoint(0).X)) continue;
            bool whole = true;
            for (int k = 0; k < PointsPerFrame && whole; ++k) {
                const auto& x = s.Samples[i + 1 + size_t(k)];
                whole = int16_t(BE16(&x[0])) == SignedX(ShowPoint(k).X) &&
                        int16_t(BE16(&x[2])) == SignedY(ShowPoint(k).Y) && x[4] == Red(o) && x[5] == 100 &&
                        x[6] == 50 && x[7] == 255;
            }
            EXPECT_TRUE(whole) << "a frame that is not the show's at sample " << i;
            frames += whole;
        }
        // They keep coming at the scan speed for the whole run, and the chunks' timestamps follow
        // their durations.
        const size_t samples = s.Samples.size();
        // (Bounds leave room for a machine under load: the figures themselves are the benchmark's.)
        EXPECT_GT(double(samples), 0.8 * Pps * seconds);
        EXPECT_LT(double(samples), 1.1 * Pps * seconds + 400);
        EXPECT_GT(double(frames), 0.9 * double(samples) / (PointsPerFrame + 1) - 2);
        int64_t longestGap = 0;
        size_t contiguous = 0;
        for (size_t i = 1; i < s.Waves.size(); ++i) {
            longestGap = std::max(longestGap, s.Waves[i].AtUs - s.Waves[i - 1].AtUs);
            contiguous += s.Waves[i].Timestamp - s.Waves[i - 1].Timestamp == s.Waves[i - 1].Duration;
        }
        EXPECT_LT(longestGap, 150000);
        EXPECT_GE(contiguous * 10, (s.Waves.size() - 1) * 8);
        // Stopping ends dark, with the channel closed.
        EXPECT_TRUE(s.Waves.back().Blank());
        EXPECT_EQ(s.Closes.size(), 1u);
    }
    // Someone else's decoder reads the whole stream without a fault (once: it takes a while).
    if (hq && !Shell("command -v tshark").empty()) {
        ScratchDir dir;
        const std::string cap = dir / "show.pcap";
        WriteCapture(cap, packets, unit.Port());
        const std::string tshark = "tshark -n -r " + cap + " -d udp.port==" + std::to_string(unit.Port()) + ",idn ";
        EXPECT_EQ(Shell(tshark + "-Y '(_ws.malformed || _ws.expert.severity >= \"warning\") && udp.length > 12' "
                                 "2>/dev/null"),
                  "");
        const std::string fields = Shell(tshark + "-T fields -e idn.chunk_type 2>/dev/null");
        EXPECT_NE(fields.find("0x01"), std::string::npos) << fields.substr(0, 200);
        size_t lines = 0;
        for (char c : fields)
            lines += c == '\n';
        EXPECT_EQ(lines, packets.size()) << "every packet is decoded as IDN";
    }
}

TEST_P(DacPlayback, EtherDreamsGetTheShowOnEveryOutput) {
    const bool hq = GetParam();
    TFakeEtherDream dacs[Outputs];
    std::string addresses;
    for (auto& d : dacs)
        addresses += (addresses.empty() ? "" : ",") + d.Address();
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", addresses);
    THost host("etherdream", "Ether Dream");
    ASSERT_NE(host.Devices.CurrentDevice(), nullptr);
    ASSERT_EQ(host.Devices.CurrentDevice()->ChannelCount(), Outputs);
    TShow show(host.Devices, "Ether Dream");
    TPlayEngine e;
    Configure(e, host.Devices, show.Timeline);
    std::vector<size_t> before(Outputs);
    const double seconds = PlayFor(e, hq, 1000);
    // The DACs play what they were given; the stop leaves them stopped.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.Devices.SelectDevice(-1, -1);

    for (int o = 0; o < Outputs; ++o) {
        SCOPED_TRACE("output " + std::to_string(o));
        // Which DAC is which channel follows the order of the addresses.
        TFakeEtherDream& dac = dacs[o];
        const auto played = dac.Played();
        const auto counts = dac.Counts();
        EXPECT_EQ(counts.Overflows, 0);
        EXPECT_GT(double(played.size()), 0.8 * Pps * seconds);
        EXPECT_LT(double(played.size()), 1.1 * Pps * seconds);
        size_t matched = 0, lit = 0;
        for (const auto& p : played) {
            if (p.I == 0) continue;
            ++lit;
            EXPECT_EQ(p.R, Red(o) * 257);
            EXPECT_EQ(p.G, 100 * 257);
            EXPECT_EQ(p.B, 50 * 257);
            const TShowPoint s = ShowPoint(0);
            matched += p.X == SignedX(s.X) && p.Y == SignedY(s.Y);
        }
        EXPECT_GT(double(lit), 0.8 * double(played.size()));
        EXPECT_GE(matched, 10u) << "the frame's first point comes round every frame";
        EXPECT_NE(dac.Playback(), 2) << "stopping leaves the DAC stopped";
    }
}

TEST_P(DacPlayback, HeliosDacsGetTheShowOnEveryOutput) {
    const bool hq = GetParam();
    THost host("fakehelios", "Helios DAC", std::string(CORVA_TEST_BINARY_DIR) + "/tests/plugins");
    ASSERT_NE(host.Devices.CurrentDevice(), nullptr);
    auto* bus = reinterpret_cast<TFakeBus* (*)()>(dlsym(host.Devices.CurrentDevice()->Library(), "CorvaFakeHelios"))();
    ASSERT_NE(bus, nullptr);
    ASSERT_EQ(host.Devices.CurrentDevice()->ChannelCount(), Outputs);
    TShow show(host.Devices, "Helios DAC");
    TPlayEngine e;
    Configure(e, host.Devices, show.Timeline);
    const double seconds = PlayFor(e, hq, 1000);
    host.Devices.SelectDevice(-1, -1);

    const char* ports[Outputs] = {"1-1", "1-2", "1-3"};
    for (int o = 0; o < Outputs; ++o) {
        SCOPED_TRACE("output " + std::to_string(o));
        TFakeHelios& dac = bus->Dacs[ports[o]];
        std::lock_guard lock(dac.M);
        size_t points = 0, lit = 0;
        for (const auto& f : dac.Frames) {
            ASSERT_GE(f.size(), 5u);
            const size_t n = (f.size() - 5) / 7;
            ASSERT_EQ(f.size(), n * 7 + 5);
            EXPECT_EQ(f[n * 7] | f[n * 7 + 1] << 8, Pps);
            EXPECT_EQ(size_t(f[n * 7 + 2] | f[n * 7 + 3] << 8), n);
            points += n;
            if (n != size_t(PointsPerFrame + 1)) continue;
            ++lit;
            // 12-bit coordinates, y upwards; the jump's blank, then the show's points.
            EXPECT_EQ(f[6], 0);
            for (int k = 0; k < PointsPerFrame; k += 37) {
                const uint8_t* q = &f[size_t(k + 1) * 7];
                EXPECT_EQ(q[0] << 4 | q[1] >> 4, ShowPoint(k).X) << k;
                EXPECT_EQ(4095 - ((q[1] & 0xF) << 8 | q[2]), ShowPoint(k).Y) << k;
                EXPECT_EQ(q[3], Red(o));
                EXPECT_EQ(q[4], 100);
                EXPECT_EQ(q[5], 50);
                EXPECT_EQ(q[6], 255);
            }
        }
        EXPECT_GE(lit + 2, dac.Frames.size());
        // Each frame goes to the DAC once and the DAC repeats it until the next, so what it is
        // sent follows the host's cycles, never faster than the scan speed. Only the play thread
        // is paced to hold the scan speed on a busy machine; the caller's own loop (a window's
        // timer) falls behind it there, while every cycle's frame still reaches the DAC.
        const double handed = double(e.Cycles()) * (PointsPerFrame + 1);
        EXPECT_GT(double(points), 0.8 * (hq ? Pps * seconds : handed)) << e.Cycles() << " cycles";
        EXPECT_LT(double(points), 1.2 * Pps * seconds);
        // Stopping stops the DAC and closes its shutter.
        EXPECT_EQ(dac.Log.substr(dac.Log.size() - 2), "XC") << dac.Log.substr(dac.Log.size() - 20);
    }
}

// A projector's DAC that goes away while the show plays: the other projectors play on, the host
// never waits for it, and it gets the show again when it returns.
TEST(DacPlaybackLost, VanishingDacGetsTheShowAgainAndTheOthersPlayOn) {
    TEnv env;
    env.Set("CORVA_DACS_QUIET", "1");
    TFakeEtherDream dacs[Outputs];
    std::string addresses;
    for (auto& d : dacs)
        addresses += (addresses.empty() ? "" : ",") + d.Address();
    env.Set("CORVA_ETHERDREAM_DISCOVERY_MS", "0");
    env.Set("CORVA_ETHERDREAM_ADDRESSES", addresses);
    THost host("etherdream", "Ether Dream");
    ASSERT_NE(host.Devices.CurrentDevice(), nullptr);
    TShow show(host.Devices, "Ether Dream");
    TPlayEngine e;
    Configure(e, host.Devices, show.Timeline);
    ASSERT_TRUE(e.StartThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TFakeEtherDream& lost = dacs[1];
    lost.Unplug();
    const size_t before[Outputs] = {dacs[0].Played().size(), lost.Played().size(), dacs[2].Played().size()};
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    for (int o : {0, 2})
        EXPECT_GT(dacs[o].Played().size(), before[o] + 0.4 * Pps * 0.5) << "output " << o << " stopped too";
    TKVChannelCounts counts{};
    ASSERT_TRUE(host.Devices.CurrentDevice()->ChannelCounts(1, counts));
    EXPECT_EQ(counts.Connected, 0u);
    EXPECT_EQ(e.Stalls(), 0) << "the play thread waited for the lost DAC";
    lost.Reopen();
    EXPECT_TRUE(WaitUntil([&] { return lost.Playback() == 2; }, 3000)) << "the DAC did not get the show again";
    const size_t back = lost.Played().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_GT(lost.Played().size(), back + 1000);
    e.StopThread();
    host.Devices.SelectDevice(-1, -1);
}

INSTANTIATE_TEST_SUITE_P(Hosts, DacPlayback, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PlayThread" : "Cycle"; });

} // namespace
} // namespace corva::test
