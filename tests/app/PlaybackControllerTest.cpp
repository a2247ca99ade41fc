// Preview playback driven by ticks, headless: the demo show plays in real time, so the tests
// tick until what they wait for happens or a generous deadline passes.
#include "app/PlaybackController.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "output/devices/LaserDevices.h"
#include "tests/core/TestSupport.h"

namespace corva {
namespace {

// Each test gets a fresh workspace and controller over a scratch temp folder, with every playback
// event collected in order so a test can count what the controls would have been told.
struct PlaybackFixture : ::testing::Test {
    test::ScratchDir dir;
    std::unique_ptr<TWorkspace> ws;
    std::unique_ptr<TPlaybackController> play;
    std::vector<TPlaybackEvent> events;
    TSubscription sub;
    // Snapshot taken before any test changes a setting; the destructor writes it back so no test
    // leaks settings into the next one.
    TSettingsValues saved = Settings();

    PlaybackFixture() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        // Off, so reaching the end of a range stops playback; the endless test turns it on through
        // the controller.
        Settings().loop = false;
        ws = std::make_unique<TWorkspace>();
        ws->Startup();
        play = std::make_unique<TPlaybackController>(*ws);
        // The handler only appends, so events holds every notification in the order raised until a
        // test clears it.
        sub = play->Events.Subscribe([this](TPlaybackEvent e) { events.push_back(e); });
    }
    ~PlaybackFixture() override {
        // The controller was built on a reference to the workspace, so it is destroyed first.
        play.reset();
        ws.reset();
        Settings() = saved;
        SetFolder(TFolder::TempRoot, {});
    }
    void OpenDemo() {
        ASSERT_TRUE(ws->OpenShow(std::string(std::getenv("CORVA_SOURCE_DIR")) + "/data/demo.shw"));
    }
    // Ticks like the window's timer until done() or the time has passed.
    bool TickUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(2)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            play->Tick();
            if (done()) return true;
            // The short sleep lets real show time pass between ticks; the deadline, not a tick
            // count, ends the wait, so a slow machine just gets more ticks.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // Occurrences of one event kind since events was last cleared.
    int Count(TPlaybackEvent e) const { return int(std::count(events.begin(), events.end(), e)); }
};

TEST_F(PlaybackFixture, ThePreviewPlaysTheShowMovesTimeAndPictureAndStops) {
    OpenDemo();
    ws->SetPlaySelection(TPlaySelection::WholeShow);
    const std::string before = play->TimeLabel();
    ASSERT_TRUE(play->Play());
    // A second Play while playing is refused and must leave playback running, as the next line
    // checks.
    EXPECT_FALSE(play->Play()) << "a second start while playing";
    EXPECT_TRUE(play->Playing());
    EXPECT_TRUE(ws->Engine.Pipeline.BufferOnly) << "the preview never drives a beam";
    // Both must differ from the state before Play: a picture with lines and a time label other
    // than the one read before starting.
    ASSERT_TRUE(TickUntil([&] { return !play->Picture().Lines.empty() && play->TimeLabel() != before; }));
    EXPECT_GT(Count(TPlaybackEvent::FrameChanged), 0);
    EXPECT_GT(Count(TPlaybackEvent::TimeChanged), 0);
    // The beam's colours, not black.
    EXPECT_TRUE(std::any_of(play->Picture().Lines.begin(), play->Picture().Lines.end(),
                            [](const TMonitorPicture::TLine& l) { return l.Color != 0; }));
    // The timeline's cursor follows the show time.
    ASSERT_TRUE(TickUntil([&] { return ws->Timeline.CursorTime > 0; }));

    // Paused: frames keep going out, the time stands.
    play->SetPaused(true);
    // A tick after pausing and before the time is read, so held is a value taken while paused.
    play->Tick();
    const double held = play->ShowTime();
    const int64_t cycles = ws->Engine.Cycles();
    // Cycles still run while paused; waiting for more than two of them shows the engine was active
    // while ShowTime stood still.
    ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() > cycles + 2; }));
    EXPECT_EQ(play->ShowTime(), held);
    play->SetPaused(false);
    ASSERT_TRUE(TickUntil([&] { return play->ShowTime() > held; }));

    // Cleared so the count below covers only what Stop raised: exactly one StateChanged.
    events.clear();
    play->Stop();
    EXPECT_FALSE(play->Playing());
    EXPECT_EQ(Count(TPlaybackEvent::StateChanged), 1);
    const int64_t stopped = ws->Engine.Cycles();
    play->Tick();
    EXPECT_EQ(ws->Engine.Cycles(), stopped) << "no cycle after stop";
    // TogglePlay starts from stopped and stops from playing.
    play->TogglePlay();
    EXPECT_TRUE(play->Playing());
    play->TogglePlay();
    EXPECT_FALSE(play->Playing());

    // Stopped on the engine itself (closing, Esc in a dialog): the next tick tells the controls.
    ASSERT_TRUE(play->Play());
    // The engine is stopped without going through the controller; the controller notices on its
    // next tick and raises one StateChanged, and the second tick raises none, so the change is
    // reported once.
    ws->Engine.Stop();
    events.clear();
    play->Tick();
    EXPECT_EQ(Count(TPlaybackEvent::StateChanged), 1);
    play->Tick();
    EXPECT_EQ(Count(TPlaybackEvent::StateChanged), 1);
}

TEST_F(PlaybackFixture, TheEndOfTheRangeStopsUnlessPlayEndless) {
    OpenDemo();
    // Markers at 0 and 10 give a short range, so with loop off the preview reaches its end within
    // the tick deadline.
    ws->SetMarkers(0, 10, true);
    ws->SetPlaySelection(TPlaySelection::MarkedArea);
    ASSERT_TRUE(play->Play());
    EXPECT_EQ(play->ShowTime(), 0);
    ASSERT_TRUE(TickUntil([&] { return !play->Playing(); }));
    // More than one StateChanged: at least the start and the stop at the range's end.
    EXPECT_GT(Count(TPlaybackEvent::StateChanged), 1);

    play->SetEndless(true);
    // SetEndless writes through to the loop setting, which the fixture's destructor restores.
    EXPECT_TRUE(Settings().loop);
    ASSERT_TRUE(play->Play());
    // Past the end of the range and back to its start, still playing.
    double last = 0;
    bool wrapped = false;
    // Expected to time out: over 400 ms the preview never stops, while wrapped records any tick at
    // which the show time fell below the previous one, that is, back to the range's start.
    ASSERT_FALSE(TickUntil(
        [&] {
            const double t = play->ShowTime();
            wrapped = wrapped || t < last;
            last = t;
            return !play->Playing();
        },
        std::chrono::milliseconds(400)));
    EXPECT_TRUE(wrapped);
}

TEST_F(PlaybackFixture, ATickDuringACycleRunsNoSecondCycle) {
    // The editor's frame is asked for inside the cycle: a timer firing there must not nest.
    int nested = 0, asked = 0;
    TFrameObj frame;
    ws->Engine.EditorFrame = [&]() -> TFrameObj* {
        ++asked;
        const int64_t before = ws->Engine.Cycles();
        // This Tick comes from inside the engine's cycle, as a timer firing there would; the
        // controller must return without cycling again.
        play->Tick();
        if (ws->Engine.Cycles() != before) ++nested;
        return &frame;
    };
    ws->SetPlaySelection(TPlaySelection::EditorFrame);
    ASSERT_TRUE(play->Play());
    ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= 3; }));
    EXPECT_GT(asked, 0);
    EXPECT_EQ(nested, 0);
    play->Stop();
}

// Speeds are rounded down to a multiple of 500 and kept between 1000 and scanmax. Traced: 15499
// floors to 15000; 999 floors to 500 and is raised to 1000, as is -5; 1234 floors to 1000; 50001
// floors to 50000, which is scanmax.
TEST_F(PlaybackFixture, TheScanSpeedSnapsDownToMultiplesOf500WithinItsRange) {
    Settings().scanmax = 50000;
    Settings().autoadjust = false;
    const struct {
        int32_t asked, taken;
    } cases[] = {{15000, 15000}, {15499, 15000}, {15500, 15500}, {999, 1000},
                 {-5, 1000},     {50001, 50000}, {1234, 1000}};
    for (const auto& c : cases) {
        EXPECT_EQ(play->SetScanSpeed(c.asked), c.taken) << c.asked;
        EXPECT_EQ(play->ScanSpeed(), c.taken) << c.asked;
    }
    EXPECT_EQ(TPlaybackController::ScanSpeedText(15500), "15500 PPS");
    // With "autoadjust" the point settings follow the speed.
    Settings().autoadjust = true;
    Settings().maxdist = 1;
    play->SetScanSpeed(15000);
    EXPECT_EQ(Settings().maxdist, 149);
}

TEST_F(PlaybackFixture, OutputToLaserSendsTheFramesAndSwitchingOffBlanksTheBeam) {
    // The recorder plug-in is taken from the build's output: the environment variable if it is set
    // and not empty, else the folder compiled into the test.
    const char* bin = std::getenv("CORVA_BINARY_DIR");
    if (!bin || !*bin) bin = CORVA_TEST_BINARY_DIR;
    std::filesystem::create_directories(dir.Path() / "plugins");
    std::filesystem::copy_file(std::string(bin) + "/plugins/recorder.kvd",
                               dir.Path() / "plugins" / "recorder.kvd");
    const std::string file = dir / "laser.txt";
    ::setenv("CORVA_RECORDER_FILE", file.c_str(), 1);
    std::vector<std::string> lines;
    {
        // Scoped so the device list is destroyed, after the controller has been detached from it,
        // before the recording is read.
        TLaserDevices devices;
        ASSERT_EQ(devices.ScanDrivers((dir.Path() / "plugins").string()), 1);
        // Before SetDevices the controller has no device list, so the laser output cannot be
        // switched on.
        EXPECT_FALSE(play->SetOutputToLaser(true)) << "no standard device yet";
        ASSERT_TRUE(play->SetDevices(&devices));
        // Selecting the scanned device as the standard device is what makes the laser output
        // available.
        devices.SelectDevice(0, 0);
        ASSERT_TRUE(play->LaserAvailable());
        ASSERT_TRUE(play->SetOutputToLaser(true));
        OpenDemo();
        ws->SetPlaySelection(TPlaySelection::WholeShow);
        ASSERT_TRUE(play->Play());
        EXPECT_FALSE(ws->Engine.Pipeline.BufferOnly);
        ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= 5 && !play->Picture().Lines.empty(); }));
        // Off while playing: the preview goes on, the beam does not.
        ASSERT_TRUE(play->SetOutputToLaser(false));
        const int64_t cycles = ws->Engine.Cycles();
        ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= cycles + 3; }));
        EXPECT_TRUE(play->Playing());
        play->Stop();
        // Detached before the device list is destroyed at the end of the block.
        EXPECT_TRUE(play->SetDevices(nullptr));
        devices.SelectDevice(-1, -1);
    }
    ::unsetenv("CORVA_RECORDER_FILE");
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);

    // Frames of the show with their points, then one blank frame, then the show halted; nothing after.
    int frames = 0, lit = 0;
    size_t lastFrame = 0, halt = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        // rfind at position 0 is a starts-with test: lines beginning with "frame 0 " are counted,
        // and the last one is remembered.
        if (lines[i].rfind("frame 0 ", 0) == 0) {
            ++frames;
            lastFrame = i;
        }
        // A point line counts as lit unless its last five fields are all zero.
        if (lines[i].rfind("P ", 0) == 0 && lines[i].substr(lines[i].size() - 10) != " 0 0 0 0 0") ++lit;
        if (lines[i] == "haltshow 0" && !halt) halt = i;
    }
    EXPECT_GE(frames, 5);
    EXPECT_GT(lit, 0);
    // The halt must come after the last frame, which also guarantees that the line after that
    // frame exists for the parse below.
    ASSERT_GT(halt, lastFrame);
    // The last frame before the halt ends in the field 1, and its next line is a point whose
    // colour and intensity sum to zero: the blank frame sent when the laser went off.
    EXPECT_EQ(lines[lastFrame].substr(lines[lastFrame].rfind(' ')), " 1");
    std::istringstream blank(lines[lastFrame + 1]);
    std::string p;
    int x, y, z, r, g, b, intensity;
    blank >> p >> x >> y >> z >> r >> g >> b >> intensity;
    EXPECT_EQ(r + g + b + intensity, 0) << lines[lastFrame + 1];
}

TEST_F(PlaybackFixture, HighQualityRestartsPlaybackOnThePlayThreadWithoutTheMonitor) {
    OpenDemo();
    ws->SetPlaySelection(TPlaySelection::WholeShow);
    ASSERT_TRUE(play->Play());
    ASSERT_TRUE(TickUntil([&] { return !play->Picture().Lines.empty(); }));
    // Switching to high quality while playing keeps playback going but moves the cycles onto the
    // engine's own thread, leaving the monitor without a picture.
    play->SetHighQuality(true);
    EXPECT_TRUE(play->Playing());
    EXPECT_TRUE(ws->Engine.ThreadPlaying()) << "the play thread runs the cycles";
    EXPECT_FALSE(play->MonitorAvailable());
    EXPECT_TRUE(play->Picture().Lines.empty()) << "the monitor is dark in HQ";
    const std::string label = play->TimeLabel();
    ASSERT_TRUE(TickUntil([&] { return play->TimeLabel() != label; })) << "the time label follows the thread";
    EXPECT_TRUE(play->Picture().Lines.empty());
    // Back to the window's ticks: the thread stops, playback continues, and the picture returns.
    play->SetHighQuality(false);
    EXPECT_FALSE(ws->Engine.ThreadPlaying());
    EXPECT_TRUE(play->Playing());
    ASSERT_TRUE(TickUntil([&] { return !play->Picture().Lines.empty(); }));
    // "Output to monitor" off: the picture goes dark and stays so while playing.
    play->SetOutputToMonitor(false);
    EXPECT_TRUE(play->Picture().Lines.empty());
    // Several cycles after the monitor was switched off, to show the picture stays empty while
    // frames are still produced.
    const int64_t cycles = ws->Engine.Cycles();
    ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= cycles + 3; }));
    EXPECT_TRUE(play->Picture().Lines.empty());
    play->SetShowBlankingLines(true);
    EXPECT_TRUE(ws->Engine.Pipeline.ShowBlankingLines);
    play->Stop();
    EXPECT_FALSE(play->Playing());
}

// Copies the recorder plug-in into the scratch folder's plug-in folder.
std::string RecorderFolder(const test::ScratchDir& dir) {
    const char* bin = std::getenv("CORVA_BINARY_DIR");
    if (!bin || !*bin) bin = CORVA_TEST_BINARY_DIR;
    std::filesystem::create_directories(dir.Path() / "plugins");
    // Overwriting lets the helper run again on the same folder; without the option copy_file fails
    // when the file already exists.
    std::filesystem::copy_file(std::string(bin) + "/plugins/recorder.kvd", dir.Path() / "plugins" / "recorder.kvd",
                               std::filesystem::copy_options::overwrite_existing);
    return (dir.Path() / "plugins").string();
}

TEST_F(PlaybackFixture, TheMonitorShowsAnyPhysicalProjectorsOutput) {
    TLaserDevices devices;
    ASSERT_EQ(devices.ScanDrivers(RecorderFolder(dir)), 1);
    devices.SelectDevice(0, 0);
    ASSERT_TRUE(play->SetDevices(&devices));
    // With only the standard device selected, the list has one entry.
    EXPECT_EQ(play->ProjectorItems(), std::vector<std::string>{"Standard device"});
    const int before = Count(TPlaybackEvent::ProjectorsChanged);
    // Asking for the recorder's channel 1 adds it as a physical projector: one ProjectorsChanged
    // and a second list entry.
    ASSERT_NE(devices.FindPhysicalDevice("Corva recorder", 1, true), nullptr);
    EXPECT_EQ(Count(TPlaybackEvent::ProjectorsChanged), before + 1);
    EXPECT_EQ(play->ProjectorItems(), (std::vector<std::string>{"Standard device", "Corva recorder ch: 1"}));
    // Index 2 is past the two entries, so it is refused.
    EXPECT_FALSE(play->SetMonitorProjector(2));

    OpenDemo();
    ws->SetPlaySelection(TPlaySelection::WholeShow);
    ASSERT_TRUE(play->SetMonitorProjector(1));
    // Nothing is routed to the projector yet: its monitor stays dark while the show plays.
    ASSERT_TRUE(play->Play());
    const int64_t cycles = ws->Engine.Cycles();
    ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= cycles + 5; }));
    EXPECT_TRUE(play->Picture().Lines.empty());
    play->Stop();
    // Every track is selected so the projector assignment below applies to all of them.
    for (auto& t : ws->Timeline.Tracks)
        t->Selected = true;
    ASSERT_TRUE(ws->AssignDevice("Beam", "Corva recorder", 1));
    ASSERT_TRUE(ws->AssignProjectorToSelectedTracks("Beam"));
    ASSERT_TRUE(play->Play());
    ASSERT_TRUE(TickUntil([&] { return !play->Picture().Lines.empty(); })) << "the projector's frames";
    play->Stop();
    EXPECT_TRUE(play->SetDevices(nullptr));
    devices.Shutdown();
}

TEST_F(PlaybackFixture, TransferSendsTheRangeFrameByFrameAndPlaybackGoesOn) {
    const std::string file = dir / "transfer.txt";
    ::setenv("CORVA_RECORDER_FILE", file.c_str(), 1);
    int32_t sent = 0;
    std::vector<int> progress;
    {
        TLaserDevices devices;
        // Without a device list, Transfer reports -1.
        EXPECT_EQ(play->Transfer(), -1) << "no device";
        ASSERT_EQ(devices.ScanDrivers(RecorderFolder(dir)), 1);
        devices.SelectDevice(0, 0);
        ASSERT_TRUE(play->SetDevices(&devices));
        EXPECT_FALSE(play->TransferVisible()) << "the recorder is a frame device";
        OpenDemo();
        ws->SetMarkers(0, 200, true);
        ws->SetPlaySelection(TPlaySelection::MarkedArea);
        ASSERT_TRUE(play->Play());
        // Transfer runs while playing; it reports percentages through the callback and returns the
        // number of frames sent, and playback is running again afterwards.
        sent = play->Transfer([&](int p) { progress.push_back(p); });
        EXPECT_TRUE(play->Playing()) << "playback starts again";
        play->Stop();
        EXPECT_TRUE(play->SetDevices(nullptr));
        devices.SelectDevice(-1, -1);
    }
    ::unsetenv("CORVA_RECORDER_FILE");
    EXPECT_GT(sent, 10);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 100);
    std::ifstream in(file);
    int frames = 0;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("frame 0 ", 0) == 0) ++frames;
    // Each sent frame appears as exactly one frame header in the recorder's file.
    EXPECT_EQ(frames, sent);
}

} // namespace
} // namespace corva
