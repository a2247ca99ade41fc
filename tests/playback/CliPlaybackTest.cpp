// corva-cli render and play, run as a user runs them.
#ifdef CORVA_CLI

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "../devices/PortTestSupport.h"
#include "PlaybackTestSupport.h"
#include "core/Anim.h"
#include "show/ShowFile.h"
#include "tests/dacs/FakeEtherDream.h"
#include "tests/dacs/FakeIdnUnit.h"

namespace corva {
namespace {

using test::Lines;
using test::Only;
using test::ReadText;

// Ten frames of a 50-point circle, saved as a native framelist.
std::string MakeCircle(const test::ScratchDir& dir) {
    TAnim anim;
    for (int f = 0; f < 10; ++f) {
        TFrameObj* frame = anim.AddFrame();
        for (int k = 0; k < 50; ++k) {
            const double a = 6.2831853 * k / 50 + f * 0.1;
            frame->AddColorPoint(1, 0, float(2048 + 1000 * std::cos(a)), float(2048 + 1000 * std::sin(a)),
                                 2048, 0, 255, 0);
        }
    }
    const std::string file = dir / "circle.flc";
    EXPECT_TRUE(anim.SaveToFile(file));
    return file;
}

struct TRun {
    int Status;
    std::string Out;
};

TRun Cli(const std::string& args, const std::string& env = "") {
    const std::string cmd = env + " " + CORVA_CLI + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(CliRender, FramelistRendersToAFileOfTheRange) {
    test::ScratchDir dir;
    const std::string circle = MakeCircle(dir);
    const TRun r = Cli("render " + circle + " " + (dir / "out.ild") + " --frame-rate 25 --scan-speed 20000");
    ASSERT_EQ(r.Status, 0) << r.Out;
    TAnim out;
    ASSERT_TRUE(out.LoadFromFile(dir / "out.ild"));
    // 10 frames at 25 per second last 40 ticks; a recorded frame of about 61 records plus its dwell
    // (n about 141) lasts (1.8 + 0.02) * 100 * 141 / 20000 = 1.28 ticks: about 31 frames.
    EXPECT_GT(out.GetFrameCount(), 25);
    EXPECT_LT(out.GetFrameCount(), 40);
    TFrameObj* first = out.GetFrame(0);
    int green = 0;
    for (int k = 0; k < first->GetCount(); ++k)
        green += first->GetPoint(k)->G == 255;
    EXPECT_GE(green, 45) << "the circle's points keep their colour";

    const TRun part = Cli("render " + circle + " " + (dir / "part.ild") + " --from 0.2 --to 0.3");
    ASSERT_EQ(part.Status, 0) << part.Out;
    TAnim p;
    ASSERT_TRUE(p.LoadFromFile(dir / "part.ild"));
    EXPECT_LT(p.GetFrameCount(), out.GetFrameCount());

    for (const char* bad : {"render", "render missing.ild x.ild", "render a b --scan-speed 10",
                            "render a b --from 2 --to 1", "play a.ild"})
        EXPECT_NE(Cli(bad).Status, 0) << bad;
}

// A show of two tracks on the circle framelist, the second with a moving scene effect.
TEST(CliRender, ShowFileRendersWithTheFramelistsItNames) {
    test::ScratchDir dir;
    const std::string circle = MakeCircle(dir);
    struct TNamed : test::TFakeSource {
        TNamed(std::string file) : test::TFakeSource(0), File(std::move(file)) {}
        std::string GetFileName() const override { return File; }
        std::string File;
    } source(circle);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(circle));
    for (int i = 0; i < anim.GetFrameCount(); ++i)
        source.Frames.push_back(anim.GetFrame(i)->Clone());
    TTimeline timeline;
    timeline.AddTrack();
    TScene* a = timeline.Tracks[0]->AddScene(&source, 0, 0);
    a->SetFrameCount(10);
    a->SetLength(50);
    TScene* b = timeline.Tracks[1]->AddScene(&source, 0, 20);
    b->SetLength(50);
    b->Effect->MoveXEnd = 1000;
    TShowFile file(timeline);
    const std::string show = dir / "two.shw";
    ASSERT_TRUE(file.SaveShow(show));

    const TRun r = Cli("render " + show + " " + (dir / "out.ild") + " --scan-speed 20000");
    ASSERT_EQ(r.Status, 0) << r.Out;
    TAnim out;
    ASSERT_TRUE(out.LoadFromFile(dir / "out.ild"));
    // 70 ticks of show; frames of two circles last longer than those of one.
    EXPECT_GT(out.GetFrameCount(), 20);
    int longest = 0;
    for (int i = 0; i < out.GetFrameCount(); ++i)
        longest = std::max(longest, out.GetFrame(i)->GetCount());
    EXPECT_GT(longest, 100) << "both tracks play at once in the middle of the show";
}

std::string PluginFolder(const test::ScratchDir& dir) {
    test::CopyPlugin(test::ShippedPlugin("rtrecorder"), dir.Path() / "plugins", "rtrecorder");
    test::CopyPlugin(test::ShippedPlugin("recorder"), dir.Path() / "plugins", "recorder");
    return (dir.Path() / "plugins").string();
}

TEST(CliPlay, PlaysInRealTimeAndReportsThePointRate) {
    test::ScratchDir dir;
    const std::string circle = MakeCircle(dir), plugins = PluginFolder(dir);
    const std::string record = dir / "rt.txt";
    const TRun r =
        Cli("play " + circle + " --device 'Corva RT recorder' --seconds 0.3 --scan-speed 20000 --plugins " +
                plugins,
            "CORVA_RTRECORDER_FILE=" + record);
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("achieved point rate: "), std::string::npos) << r.Out;
    for (const char* figure : {"real-time output: achieved rate ", " underruns, longest gap ", " host stalls "})
        EXPECT_NE(r.Out.find(figure), std::string::npos) << r.Out;
    const auto lines = Lines(ReadText(record));
    EXPECT_GT(Only(lines, "point 0 20000 ").size(), 1000u);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], "haltshow 0");
    EXPECT_EQ(lines.back(), "halt");

    EXPECT_NE(Cli("play " + circle + " --device 'No such laser' --plugins " + plugins).Status, 0);
}

// SIGINT or SIGTERM ends playback with the beam parked and the device halted.
TEST(CliPlay, SignalsParkTheBeamAndHalt) {
    for (int sig : {SIGINT, SIGTERM}) {
        test::ScratchDir dir;
        const std::string circle = MakeCircle(dir), plugins = PluginFolder(dir);
        const std::string record = dir / "rt.txt";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::setenv("CORVA_RTRECORDER_FILE", record.c_str(), 1);
            std::freopen("/dev/null", "w", stdout);
            std::freopen("/dev/null", "w", stderr);
            execl(CORVA_CLI, CORVA_CLI, "play", circle.c_str(), "--device", "Corva RT recorder",
                  "--frame-rate", "1", "--plugins", plugins.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Points are going out once the recorder has written a few.
        for (int wait = 0; wait < 500 && Only(Lines(ReadText(record)), "point ").size() < 10; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << sig;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        const auto lines = Lines(ReadText(record));
        const auto points = Only(lines, "point 0 ");
        ASSERT_FALSE(points.empty());
        // point CH SPEED T X Y Z R G B I REPEAT: the last one sent is parked and dark.
        std::istringstream last(points.back());
        std::string word;
        long long ch, speed, t, x, y, z, rr, g, b, i;
        last >> word >> ch >> speed >> t >> x >> y >> z >> rr >> g >> b >> i;
        EXPECT_EQ(x, 2047);
        EXPECT_EQ(y, 2047);
        EXPECT_EQ(i, 0);
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[lines.size() - 2], "haltshow 0");
        EXPECT_EQ(lines.back(), "halt");
    }
}

// The demo show played to an IDN unit as a new user plays it: the unit gets the show's frames at
// the scan speed for the whole run, the run ends dark, and the report says what went out.
TEST(CliPlay, DemoShowReachesAnIdnUnitAndTheReportSaysWhatItTook) {
    test::TFakeIdnUnit unit({{1, 0x80, "Laser A"}});
    const std::string env = "CORVA_DACS_QUIET=1 CORVA_IDN_BROADCAST=0 CORVA_IDN_SCAN_MS=150 "
                            "CORVA_ETHERDREAM_DISCOVERY_MS=0 CORVA_IDN_ADDRESSES=" +
                            unit.Address();
    const auto begin = test::MonoUs();
    const TRun r = Cli(std::string("play ") + CORVA_SOURCE_DIR + "/data/demo.shw --device 'IDN laser network' "
                                                                  "--seconds 2 --scan-speed 20000",
                       env);
    const double seconds = double(test::MonoUs() - begin) / 1e6;
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("\"IDN laser network\" channel 0: handed over "), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("sent to the DAC: "), std::string::npos) << r.Out;
    EXPECT_TRUE(unit.WaitForCloses(1));
    const test::TStream s = test::DecodeChannel(unit.Packets(), 0);
    EXPECT_TRUE(s.Faults.empty()) << s.Faults.front();
    size_t lit = 0;
    for (const auto& w : s.Waves)
        lit += !w.Blank();
    EXPECT_GT(lit, 20u);
    const size_t samples = s.Samples.size();
    // Points keep arriving at the scan speed for the two seconds (the process also starts, scans
    // and stops within the time measured here).
    EXPECT_GT(double(samples), 0.85 * 20000 * 2);
    EXPECT_LT(double(samples), 1.1 * 20000 * seconds);
    ASSERT_FALSE(s.Waves.empty());
    EXPECT_TRUE(s.Waves.back().Blank());
    EXPECT_EQ(s.Closes.size(), 1u);
}

// A show that routes tracks to two projectors on channels 1 and 2 of an IDN unit that has only
// channels 0 and 1: the missing one is named, the others get the show, and the run fails.
TEST(CliPlay, ProjectorsPlayAndAMissingOneIsNamed) {
    test::ScratchDir dir;
    const std::string circle = MakeCircle(dir);
    struct TNamed : test::TFakeSource {
        TNamed(std::string file) : test::TFakeSource(0), File(std::move(file)) {}
        std::string GetFileName() const override { return File; }
        std::string File;
    } source(circle);
    TAnim anim;
    ASSERT_TRUE(anim.LoadFromFile(circle));
    source.Frames.push_back(anim.GetFrame(0)->Clone());
    TTimeline timeline;
    for (int t = 0; t < 3; ++t) {
        TTrack* track = t == 0 ? timeline.Tracks.front().get() : timeline.AddTrack();
        track->AddScene(&source, 0, 0)->SetLength(500);
        if (t == 0) continue;
        track->FreshProjectors = true;
        track->AssignProjector("P" + std::to_string(t))->SetDevice("IDN laser network", t);
    }
    const std::string show = dir / "projectors.shw";
    ASSERT_TRUE(TShowFile(timeline).SaveShow(show));

    test::TFakeIdnUnit unit({{1, 0x80, "Laser A"}, {2, 0x80, "Laser B"}});
    const TRun r = Cli("play " + show + " --device 'IDN laser network' --seconds 1.5 --scan-speed 20000",
                       "CORVA_DACS_QUIET=1 CORVA_IDN_BROADCAST=0 CORVA_IDN_SCAN_MS=150 "
                       "CORVA_ETHERDREAM_DISCOVERY_MS=0 CORVA_IDN_ADDRESSES=" +
                           unit.Address());
    EXPECT_NE(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("projector \"P2\": \"IDN laser network\" channel 2: the device has no such channel"),
              std::string::npos)
        << r.Out;
    EXPECT_NE(r.Out.find("\"IDN laser network\" channel 1: handed over "), std::string::npos) << r.Out;
    EXPECT_TRUE(unit.WaitForCloses(2));
    for (uint8_t c : {0, 1}) {
        const test::TStream s = test::DecodeChannel(unit.Packets(), c);
        size_t lit = 0;
        for (const auto& w : s.Waves)
            lit += !w.Blank();
        EXPECT_GT(lit, 20u) << "channel " << int(c);
    }
}

// A DAC that takes nothing is no success: an Ether Dream that is listed but never answers.
TEST(CliPlay, ADeviceThatTookNothingFails) {
    test::TFakeEtherDream dac;
    dac.Unplug();
    test::ScratchDir dir;
    const TRun r = Cli("play " + MakeCircle(dir) + " --device 'Ether Dream' --seconds 0.5",
                       "CORVA_DACS_QUIET=1 CORVA_IDN_BROADCAST=0 CORVA_IDN_SCAN_MS=0 CORVA_ETHERDREAM_DISCOVERY_MS=0 "
                       "CORVA_ETHERDREAM_ADDRESSES=" +
                           dac.Address());
    EXPECT_NE(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("\"Ether Dream\" channel 0 took nothing"), std::string::npos) << r.Out;
}

// A machine without a parallel port plays the demo show to port 1's DAC board, named only by its
// trace: the .pds file that corva.ini names drives the protocol, the board refreshes at the scan
// speed, and the run ends with the beam resting blanked at 2048/2048.
TEST(CliPlay, DemoShowReachesTheParallelPortTraceAtTheScanSpeed) {
    test::ScratchDir dir;
    const std::string pds = dir / "board.pds", trace = dir / "trace.txt", missing = dir / "parport0";
    const std::string text = test::BoardPds();
    test::WriteBytes(pds, {text.begin(), text.end()});
    std::filesystem::create_directories(dir.Path() / "config");
    const std::string ini = "[Settings]\npardacconfigfile0=" + pds + "\n";
    test::WriteBytes(dir / "config/corva.ini", {ini.begin(), ini.end()});
    const std::string config = "CORVA_CONFIG_DIR=" + dir / "config";
    const std::string demo = std::string(CORVA_SOURCE_DIR) + "/data/demo.shw";

    const TRun r = Cli("play " + demo + " --parport " + missing + " --seconds 1 --scan-speed 20000",
                       config + " CORVA_PARPORT_TRACE=" + trace);
    ASSERT_EQ(r.Status, 0) << r.Out;
    EXPECT_NE(r.Out.find("parallel port 1 \"" + missing + "\": "), std::string::npos) << r.Out;
    const test::TTraceLog log = test::ReadTrace(trace);
    ASSERT_TRUE(log.Ok) << log.Bad;
    const test::TBoardLog board = test::ReadBoard(log.Writes);
    ASSERT_TRUE(board.Ok) << "the writes follow the board's protocol";
    size_t lastLit = 0, lit = 0;
    for (size_t i = 0; i < board.States.size(); ++i)
        if (board.States[i].Blank == 1) lastLit = i, ++lit;
    ASSERT_GT(lit, 5000u);
    // Each refresh is nine writes; blanked moves hold the beam for one or two point periods.
    const double seconds = double(log.Us[lastLit * 9] - log.Us[0]) / 1e6;
    const double rate = double(lastLit) / seconds;
    EXPECT_GT(rate, 0.85 * 20000) << seconds << " s";
    EXPECT_LT(rate, 1.02 * 20000) << seconds << " s";
    EXPECT_EQ(board.States.back(), (test::TBoardState{0, 128, 128})) << "stopped: blanked at 2048/2048";

    // Without the trace a missing port is a failure; without a port or a device, bad usage.
    EXPECT_EQ(Cli("play " + demo + " --parport " + missing, config).Status, 1);
    EXPECT_EQ(Cli("play " + demo + " --seconds 1").Status, 2);
}

} // namespace
} // namespace corva

#endif
