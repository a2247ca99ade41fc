// The built-in parallel-port output in real playback: a port enabled in the settings with its DAC
// configuration file loaded as at start-up gets the show's points while the workspace plays, in
// both hosts, and rests blanked in the middle when playback stops or the laser output goes off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <stdexcept>
#include <thread>

#include "app/PlaybackController.h"
#include "app/ShowLoader.h"
#include "app/Workspace.h"
#include "core/Error.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "output/devices/ParallelPort.h"
#include "output/devices/PortTrace.h"
#include "output/playback/PlayEngine.h"
#include "tests/core/TestSupport.h"
#include "tests/devices/PortTestSupport.h"

namespace corva {
namespace {

struct ParallelPlayback : ::testing::Test {
    test::ScratchDir dir;
    TSettingsValues saved = Settings();
    TRecordingBackend* board = nullptr;
    // Declared before the workspace, which keeps a pointer to it until it goes.
    std::unique_ptr<TParallelOutput> port;
    std::unique_ptr<TWorkspace> ws;
    std::unique_ptr<TPlaybackController> play;

    ParallelPlayback() {
        SetFolder(TFolder::TempRoot, (dir.Path() / "tmp").string());
        Settings().loop = true;
        Settings().invertblanking = false;
        auto backend = std::make_unique<TRecordingBackend>();
        board = backend.get();
        port = std::make_unique<TParallelOutput>(std::move(backend));
        ws = std::make_unique<TWorkspace>();
        ws->Startup();
        play = std::make_unique<TPlaybackController>(*ws);
    }
    ~ParallelPlayback() override {
        play.reset();
        ws.reset();
        port.reset();
        Settings() = saved;
        SetFolder(TFolder::TempRoot, {});
    }
    // As the program starts: the enable and the configuration file from the settings.
    void EnablePort(bool enabled) {
        const std::string file = dir / "board.pds";
        ASSERT_TRUE(SaveDacConfig(file, test::BoardConfig()));
        Settings().outputcollpt = enabled;
        Settings().outputxyblpt = false;
        Settings().pardacconfigfile0 = file;
        port->Start();
        port->LoadStartupConfigs();
        ASSERT_TRUE(play->SetParallelOutput(port.get()));
    }
    void PlayDemo() {
        ASSERT_TRUE(ws->OpenShow(std::string(std::getenv("CORVA_SOURCE_DIR")) + "/data/demo.shw"));
        ws->SetPlaySelection(TPlaySelection::WholeShow);
        ASSERT_TRUE(play->Play());
    }
    bool TickUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            play->Tick();
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    test::TBoardLog Board() const { return test::ReadBoard(board->Snapshot()); }
    // Lit refreshes at distinct positions: the show's picture on the board.
    size_t LitPositions(const test::TBoardLog& log, size_t from = 0) const {
        std::set<std::pair<int, int>> at;
        for (size_t i = from; i < log.States.size(); ++i)
            if (log.States[i].Blank == 1) at.insert({log.States[i].X, log.States[i].Y});
        return at.size();
    }
};

constexpr test::TBoardState RestInTheMiddle{0, 128, 128};
constexpr test::TBoardState LaserOff{0, 127, 127};

TEST_F(ParallelPlayback, TheShowReachesThePortInEitherHostAndStopRestsItInTheMiddle) {
    EnablePort(true);
    ASSERT_TRUE(play->LaserAvailable()) << "the port is the laser without a standard device";
    ASSERT_TRUE(play->SetOutputToLaser(true));
    for (const bool hq : {false, true}) {
        SCOPED_TRACE(hq ? "play thread" : "window's thread");
        play->SetHighQuality(hq);
        board->Writes.clear();
        PlayDemo();
        EXPECT_FALSE(ws->Engine.Pipeline.BufferOnly);
        ASSERT_TRUE(TickUntil([&] { return LitPositions(Board()) > 50; }))
            << Board().States.size() << " refreshes, " << LitPositions(Board()) << " lit positions";
        play->Stop();
        const test::TBoardLog log = Board();
        ASSERT_TRUE(log.Ok);
        ASSERT_FALSE(log.States.empty());
        EXPECT_EQ(log.States.back(), RestInTheMiddle) << "stopped: blanked in the middle";
        // Nothing more is written once playback has stopped.
        const size_t count = board->Snapshot().size();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(board->Snapshot().size(), count);
    }
}

TEST_F(ParallelPlayback, SwitchingTheLaserOffRestsThePortWhileThePreviewPlaysOn) {
    EnablePort(true);
    ASSERT_TRUE(play->SetOutputToLaser(true));
    PlayDemo();
    ASSERT_TRUE(TickUntil([&] { return LitPositions(Board()) > 50; }));
    ASSERT_TRUE(play->SetOutputToLaser(false));
    const size_t from = Board().States.size();
    const int64_t cycles = ws->Engine.Cycles();
    ASSERT_TRUE(
        TickUntil([&] { return ws->Engine.Cycles() >= cycles + 5 && Board().States.size() > from + 5; }));
    EXPECT_TRUE(play->Playing());
    const test::TBoardLog log = Board();
    ASSERT_TRUE(log.Ok);
    for (size_t i = from; i < log.States.size(); ++i)
        ASSERT_EQ(log.States[i], LaserOff) << "refresh " << i - from << " after the switch";
    play->Stop();
}

TEST_F(ParallelPlayback, ADisabledPortIsNeverWrittenAndIsNoLaser) {
    EnablePort(false);
    EXPECT_FALSE(play->LaserAvailable());
    EXPECT_FALSE(play->SetOutputToLaser(true));
    PlayDemo();
    ASSERT_TRUE(TickUntil([&] { return ws->Engine.Cycles() >= 10; }));
    play->Stop();
    EXPECT_TRUE(board->Snapshot().empty());

    // Enabled in the colour settings afterwards: the laser output can be switched on.
    Settings().outputcollpt = true;
    port->Start();
    play->PortsChanged();
    EXPECT_TRUE(play->SetOutputToLaser(true));
    // And disabled again while it is on: the laser output goes off with it.
    Settings().outputcollpt = false;
    port->Start();
    play->PortsChanged();
    EXPECT_FALSE(play->OutputToLaser());
}

// A machine without a parallel port: the demo show through the play engine into a port whose
// device is missing but traced. The board's .pds file drives the protocol, the show is lit on it,
// and the last writes rest the beam blanked at 2048/2048.
TEST(ParallelTrace, TheDemoShowThroughThePlayEngineReachesTheTraceInTheBoardsProtocol) {
    test::ScratchDir dir;
    const TSettingsValues saved = Settings();
    Settings().outputcollpt = true;
    Settings().outputxyblpt = false;
    Settings().invertblanking = false;
    const std::string pds = dir / "board.pds", trace = dir / "trace.txt";
    const std::string text = test::BoardPds();
    test::WriteBytes(pds, {text.begin(), text.end()});
    TDacConfig config;
    ASSERT_TRUE(LoadDacConfig(pds, config));
    EXPECT_EQ(config, test::BoardConfig());
    TLoadedShow show;
    ASSERT_TRUE(
        LoadShowOrFramelist(std::string(std::getenv("CORVA_SOURCE_DIR")) + "/data/demo.shw", 25, show));
    {
        TParallelOutput port(std::make_unique<TTracingBackend>(std::make_unique<TPpdevBackend>(),
                                                               std::make_unique<TPortTrace>(trace)));
        port.DevicePath[0] = dir / "no-such-parport";
        ASSERT_TRUE(port.Start()) << "the trace stands in for the missing device";
        port.ApplyDacConfig(0, config);
        port.SetOutputOn(true);
        TPlayEngine e;
        e.Timeline = &show.Timeline;
        e.TEnd = show.Length;
        e.Endless = true;
        e.Pipeline.Parallel = &port;
        e.Start();
        // Until the feeder has put out a thousand points, however busy the machine is (bounded).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (e.Feeder()->Points() <= 1000 && std::chrono::steady_clock::now() < end)
            ASSERT_TRUE(e.Cycle());
        e.Stop();
        EXPECT_GT(e.Feeder()->Stats().Points, 1000) << "the port is a real-time output";
    }
    const test::TTraceLog log = test::ReadTrace(trace);
    ASSERT_TRUE(log.Ok) << log.Bad;
    const test::TBoardLog board = test::ReadBoard(log.Writes);
    ASSERT_TRUE(board.Ok) << "the writes follow the board's protocol";
    std::set<std::pair<int, int>> lit;
    for (const test::TBoardState& b : board.States)
        if (b.Blank == 1) lit.insert({b.X, b.Y});
    EXPECT_GT(lit.size(), 50u) << board.States.size() << " refreshes";
    ASSERT_FALSE(board.States.empty());
    EXPECT_EQ(board.States.back(), (test::TBoardState{0, 128, 128})) << "stopped: blanked at 2048/2048";
    Settings() = saved;
}

// A cycle that fails leaves no beam standing lit: the port rests blanked in the middle before
// playback goes on.
TEST(ParallelTrace, AFailedCycleRestsThePortBlankedAndPlaybackGoesOn) {
    const TSettingsValues saved = Settings();
    Settings().outputcollpt = true;
    Settings().outputxyblpt = false;
    Settings().invertblanking = false;
    auto backend = std::make_unique<TRecordingBackend>();
    TRecordingBackend* board = backend.get();
    TParallelOutput port(std::move(backend));
    ASSERT_TRUE(port.Start());
    port.ApplyDacConfig(0, test::BoardConfig());
    port.SetOutputOn(true);
    TPlayEngine e;
    e.Mode = PlayEditor;
    e.TEnd = 1e9;
    e.Pipeline.Parallel = &port;
    TFrameObj frame;
    for (int i = 0; i < 20; ++i)
        frame.AddColorPoint(1, 0, float(400 + 40 * i), 800, 2048, 255, 255, 255);
    bool broken = false;
    e.EditorFrame = [&]() -> TFrameObj* {
        if (broken) throw std::runtime_error("a broken frame");
        return &frame;
    };
    auto litFrom = [&](size_t from) {
        const auto states = test::ReadBoard(board->Snapshot()).States;
        return std::any_of(states.begin() + std::ptrdiff_t(std::min(from, states.size())), states.end(),
                           [](const test::TBoardState& b) { return b.Blank == 1; });
    };
    // Cycles until the board shows the frame lit since refresh from.
    auto playUntilLit = [&](size_t from) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!litFrom(from) && std::chrono::steady_clock::now() < end)
            if (!e.Cycle()) return false;
        return litFrom(from);
    };
    Errors().Clear();
    e.Start();
    ASSERT_TRUE(playUntilLit(0));
    broken = true;
    ASSERT_TRUE(e.Cycle());
    broken = false;
    EXPECT_EQ(Errors().Code(), 139);
    const test::TBoardLog failed = test::ReadBoard(board->Snapshot());
    ASSERT_TRUE(failed.Ok);
    ASSERT_FALSE(failed.States.empty());
    EXPECT_EQ(failed.States.back(), (test::TBoardState{0, 128, 128}))
        << "the failure rests the beam in the middle";
    EXPECT_TRUE(playUntilLit(failed.States.size())) << "the next cycles play again";
    e.Stop();
    Settings() = saved;
}

} // namespace
} // namespace corva
