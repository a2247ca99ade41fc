/*
 * Tests offline output. FrameTimeFactor gives a factor for each frame's point count. RecordOutput
 * renders a timeline range into a TAnim, adding a start blank, dwell points and a return to
 * centre, and it can be aborted. TransferToDevice sends each frame of a range to a recorder
 * device, reports progress and halts the show.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "PlaybackTestSupport.h"
#include "output/playback/Render.h"

namespace corva {
namespace {

using test::Only;

TEST(SaveOutput, FrameTimeFactor) {
    struct Case {
        int64_t n;
        double f;
    };
    // The factor is 1.8 up to 100 points and 1.0 from 2000 on. The 1999 case is 1.15 less 699/700
    // of 0.13, so 2000 is already an exact 1.0.
    for (const Case& c : {Case{1, 1.8}, Case{100, 1.8}, Case{140, 1.745}, Case{500, 1.25}, Case{1300, 1.15},
                          Case{1999, 1.15 - 699.0 / 700 * 0.13}, Case{2000, 1.0}, Case{100000, 1.0}})
        EXPECT_NEAR(FrameTimeFactor(c.n), c.f, 1e-12) << c.n;
}

// One scene of a 60-point frame at the centre, so that the only jump is the start blank.
struct TCentreShow {
    TCentreShow() : source(1, 60) {
        // Every point sits at x 2048, so consecutive points are never far apart.
        for (int k = 0; k < 60; ++k)
            source.Frames[0]->Data()[k].X = 2048;
        timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(100000);
    }
    test::TFakeSource source;
    TTimeline timeline;
};

// The range runs from 0 to `to` at scan speed 10000, with default point settings and Shift 0.
TRecordOptions Options(double to) {
    TRecordOptions o;
    o.From = 0;
    o.To = to;
    o.ScanSpeed = 10000;
    o.Point = TPipelineSettings{};
    o.Point.Shift = 0;
    return o;
}

TEST(SaveOutput, ShortFramesGetADwellAndTheClockFollowsTheirLength) {
    TCentreShow show;
    // 60 points + 1 start blank + 5 dwell points of repeat 15: n = 61 + 80 = 141.
    const double step = (FrameTimeFactor(141) + 0.02) * 100 * 141 / 10000;
    for (auto [to, frames] : {std::pair{step, 1}, std::pair{step + 0.01, 2}}) {
        TAnim out;
        ASSERT_TRUE(RecordOutput(show.timeline, Options(to), out));
        ASSERT_EQ(out.GetFrameCount(), frames) << to;
        TFrameObj* f = out.GetFrame(0);
        // 66 = 1 start blank + 60 frame points + 5 dwell points.
        ASSERT_EQ(f->Count, 66);
        EXPECT_EQ(f->Data()[0].Status, 0) << "the start blank";
        EXPECT_EQ(f->Data()[1].Status, 1);
        EXPECT_EQ(f->Data()[1].R, 255);
        for (int k = 61; k < 66; ++k) {
            EXPECT_EQ(f->Data()[k].Status, 0);
            EXPECT_EQ(f->Data()[k].Repeat, 15);
        }
    }
}

TEST(SaveOutput, ReturnToCentreUnlessNoReturn) {
    TCentreShow show;
    for (int k = 0; k < 60; ++k)
        show.source.Frames[0]->Data()[k].X = 100;
    for (bool noReturn : {true, false}) {
        TRecordOptions o = Options(1);
        o.NoReturn = noReturn;
        // With the points at x 100, 1948 from centre, and MaxDist 100, the closing move back to
        // 2048 is the last point unless NoReturn is set.
        o.Point.MaxDist = 100;
        TAnim out;
        ASSERT_TRUE(RecordOutput(show.timeline, o, out));
        TFrameObj* f = out.GetFrame(0);
        const TFramePoint& last = f->Data()[f->Count - 1];
        EXPECT_EQ(last.X, noReturn ? 100 : 2048) << noReturn;
    }
}

TEST(SaveOutput, AbortKeepsNothing) {
    TCentreShow show;
    // The flag is set before the call, so the recording stops at once, returns false and adds no
    // frame.
    std::atomic<bool> abort{true};
    TRecordOptions o = Options(1000);
    o.Abort = &abort;
    TAnim out;
    EXPECT_FALSE(RecordOutput(show.timeline, o, out));
    EXPECT_EQ(out.GetFrameCount(), 0);
}

TEST(TransferToDevice, SendsEveryPointFrameByFrameAndStopsTheShow) {
    test::TDeviceFixture fx("recorder");
    test::TFakeSource source(1, 10);
    TTimeline timeline;
    timeline.Tracks.front()->AddScene(&source, 0, 0)->SetLength(100000);
    TTransferOptions o;
    o.From = 0;
    o.To = 0.5;
    o.ScanSpeed = 10000;
    std::vector<int> progress;
    o.Progress = [&](int p) { progress.push_back(p); };
    // The return value is the number of frames sent, which must equal the frame lines in the
    // record.
    const int32_t sent = TransferToDevice(&timeline, fx.Device(), 0, o);
    const auto lines = fx.Close();
    const auto frames = Only(lines, "frame 0 ");
    ASSERT_EQ(int32_t(frames.size()), sent);
    ASSERT_GE(sent, 1);
    EXPECT_EQ(Only(lines, "P 9 2048 ").size(), size_t(sent)) << "the frame's last point is sent too";
    // The show is halted just before the record's final line, and progress ends at 100.
    EXPECT_EQ(lines[lines.size() - 2], "haltshow 0");
    EXPECT_EQ(progress.back(), 100);
}

} // namespace
} // namespace corva
