// The built-in parallel-port output in real playback: a port enabled in the settings with its DAC
// configuration file loaded as at start-up gets the show's points while the workspace plays, in
// both hosts, and rests blanked in the middle when playback stops or the laser output goes off.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

#include "app/PlaybackController.h"
#include "app/Workspace.h"
#include "core/Folders.h"
#include "core/Settings.h"
#include "output/devices/ParallelPort.h"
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

} // namespace
} // namespace corva
