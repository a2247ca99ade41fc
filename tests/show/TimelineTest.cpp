/*
 * Tests the show timeline: tracks and their effect rows, free-place search, deleting tracks and
 * scenes, gathering frames and effect lists for a moment, zoom and pixel conversions, drags with
 * overlap rules, rectangle and click selection, the track context menu, projector and device
 * assignment, and framelist close and reopen. Every TimelineFixture test starts from a fresh
 * one-track show over a ten-frame fake source, so frames gathered by CollectFrames can be traced
 * back to their source index through TFakeSource::IndexOf. Several tests switch the global
 * sceneoverlap setting, which the fixture resets afterwards.
 */
#include "show/Timeline.h"

#include <gtest/gtest.h>

#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

using test::TFakeSource;

// Scenes are placed through Scene(), which adds a scene on a track at a tick and then sets its
// length; ChangedFlag lets tests see that an edit marked the show changed.
struct TimelineFixture : ::testing::Test {
    TTimeline show;
    TFakeSource source{10};
    TCollectLists out;
    bool changed = false;
    TimelineFixture() { show.ChangedFlag = &changed; }
    // Settings() is shared across tests, so a test that turns overlap refusal on would otherwise
    // leak it into the next one.
    ~TimelineFixture() override { Settings().sceneoverlap = false; }
    TScene* Scene(int track, int start, int length, int frame = 0) {
        TScene* s = show.Tracks[size_t(track)]->AddScene(&source, frame, start);
        s->SetLength(length);
        return s;
    }
};

TEST_F(TimelineFixture, NewShowAndTrackCount) {
    ASSERT_EQ(show.Tracks.size(), 1u);
    EXPECT_EQ(show.Tracks[0]->Label(), "Std. projector");
    EXPECT_EQ(show.CountLabel(), "1 Track");
    // 360000 ticks; with 100 ticks per second (see the framelist show test) this is an hour.
    EXPECT_EQ(show.ShowLength, 360000);
    EXPECT_EQ(show.TargetTrack, show.Tracks[0].get());
    show.AddTrack();
    EXPECT_EQ(show.CountLabel(), "2 Tracks");
    // With two tracks the second one is really removed.
    show.DeleteTrack(show.Tracks[1].get());
    // The only track is cleared, not removed.
    Scene(0, 0, 100);
    show.DeleteTrack(show.Tracks[0].get());
    ASSERT_EQ(show.Tracks.size(), 1u);
    EXPECT_TRUE(show.Tracks[0]->Scenes.empty());
}

TEST_F(TimelineFixture, LayoutOfTracksAndEffectRows) {
    show.Tracks[0]->AddEffectTrack();
    show.Tracks[0]->AddEffectTrack();
    TTrack* second = show.AddTrack();
    // The numbers fit a 30-pixel scene row and 20-pixel effect rows: effect rows at 30 and 50, the
    // next track at 70.
    EXPECT_EQ(show.Tracks[0]->EffectTracks[1]->Top, 50);
    EXPECT_EQ(second->Top, 70);
    EXPECT_EQ(second->Index, 1);
    // A track owns its effect rows, so y 69 still hits track 0; the last track ends at 100.
    EXPECT_EQ(show.TrackAtY(69), show.Tracks[0].get());
    EXPECT_EQ(show.TrackAtY(70), second);
    EXPECT_EQ(show.TrackAtY(100), nullptr);
}

// FindFreeStart(start, length, limit) returns the first start at or after start where the length
// fits between the scenes.
TEST_F(TimelineFixture, FindFreeStartIsReallyFree) {
    TTrack& t = *show.Tracks[0];
    Scene(0, 0, 100);
    Scene(0, 100, 150);
    EXPECT_EQ(t.FindFreeStart(0, 100, 1000), 250);
    t.Clear();
    // In the opposite order one pass would stop at 100, inside the second scene.
    Scene(0, 100, 150);
    Scene(0, 0, 100);
    EXPECT_EQ(t.FindFreeStart(0, 100, 1000), 250);
    // The first free start, 250, lies past the limit 200, so the start asked for, 0, comes back.
    EXPECT_EQ(t.FindFreeStart(0, 100, 200), 0); // beyond the limit: the start asked for
    EXPECT_EQ(t.FindFreeStart(300, 100, 1000), 300);
}

// The question is an empty string when the track holds nothing to lose; an effect row alone is
// enough content for a track.
TEST_F(TimelineFixture, DeleteTrackAsksOnlyWhenItHoldsSomething) {
    TTrack& t = *show.Tracks[0];
    EXPECT_EQ(TTimeline::DeleteTrackQuestion(t), "");
    TEffectTrack* et = t.AddEffectTrack();
    EXPECT_EQ(TTimeline::DeleteTrackQuestion(t), "Track contains scenes/effects. OK to delete?");
    EXPECT_EQ(TTimeline::DeleteTrackQuestion(*et), "");
    et->AddCollection();
    EXPECT_EQ(TTimeline::DeleteTrackQuestion(*et), "Effecttrack contains effects. OK to delete?");
    EXPECT_EQ(et->CountLabel(), "1 effect");
}

// Deleting a track must drop every pointer into it: selected scenes and effect scenes, the
// selected and last clicked track, and the edited effect, which falls back to the master scene's
// effect.
TEST_F(TimelineFixture, FreeingPurgesSelectionAndEditedEffect) {
    show.AddTrack();
    TScene* a = Scene(1, 0, 100);
    TEffectTrack* et = show.Tracks[1]->AddEffectTrack();
    TEffectCollection* c = et->AddCollection();
    show.SelectScene(a, false);
    show.SelectScene(c->EffectScene.get(), true);
    show.SetEditedEffect(a->Effect.get());
    show.TrackLabelClick(show.Tracks[1].get(), false, false);
    show.TrackLabelClick(et, false, false);
    show.DeleteTrack(show.Tracks[1].get());
    EXPECT_TRUE(show.SelectedScenes.empty());
    EXPECT_TRUE(show.SelectedEffectScenes.empty());
    EXPECT_EQ(show.SelectedEffectTrack, nullptr);
    EXPECT_EQ(show.SelectedTrack, nullptr);
    EXPECT_EQ(show.LastClickedTrack, nullptr);
    EXPECT_EQ(show.EditedEffect, show.MasterScene->Effect.get());

    TScene* b = Scene(0, 0, 100);
    show.SelectScene(b, false);
    EXPECT_TRUE(show.DeleteScene(b));
    EXPECT_TRUE(show.SelectedScenes.empty());
    // Once the scene is gone, a second delete returns false.
    EXPECT_FALSE(show.DeleteScene(b));
}

TEST_F(TimelineFixture, DeleteEffectTrackSelectsTheNeighbour) {
    TTrack& t = *show.Tracks[0];
    TEffectTrack* e1 = t.AddEffectTrack();
    TEffectTrack* e2 = t.AddEffectTrack();
    // Deleting an effect track selects the one before it; deleting the last leaves no selection.
    show.DeleteEffectTrack(e2);
    EXPECT_EQ(show.SelectedEffectTrack, e1);
    show.DeleteEffectTrack(e1);
    EXPECT_EQ(show.SelectedEffectTrack, nullptr);
    EXPECT_TRUE(t.EffectTracks.empty());
}

// At tick 60 the scenes at 0..100 (frame 1) and 50..150 (frame 2) on track 0 and 0..100 (frame 3)
// on track 1 all play, gathered track by track.
TEST_F(TimelineFixture, CollectFramesPerTrackProjectorAndDevice) {
    show.AddTrack();
    Scene(0, 0, 100, 1);
    Scene(0, 50, 100, 2);
    Scene(1, 0, 100, 3);
    show.CollectFrames(out, false, 60);
    ASSERT_EQ(out.Frames.size(), 3u);
    EXPECT_EQ(TFakeSource::IndexOf(out.Frames[0]), 1);
    EXPECT_EQ(TFakeSource::IndexOf(out.Frames[1]), 2);
    EXPECT_EQ(out.Offsets, (std::vector<int32_t>{0, 0, 0}));

    out.Clear();
    // A track with UseTrack off gives no frames.
    show.Tracks[1]->UseTrack = false;
    show.CollectFrames(out, false, 60);
    EXPECT_EQ(out.Frames.size(), 2u);

    // A second logical projector on the standard output doubles the track's frames.
    out.Clear();
    show.Tracks[0]->AssignProjector("Second");
    // At tick 20 only frame 1 plays, once per projector of the track, so two frames.
    show.CollectFrames(out, false, 20);
    EXPECT_EQ(out.Frames.size(), 2u);

    out.Clear();
    show.SelectScene(show.Tracks[0]->Scenes[1].get(), false);
    // With true only selected scenes count: frame 2, again once per projector.
    show.CollectFrames(out, true, 60);
    EXPECT_EQ(out.Frames.size(), 2u);
    EXPECT_EQ(TFakeSource::IndexOf(out.Frames[0]), 2);
}

// Only laser channel 1 has lists of its own; std channel 0 counts as the standard device, and any
// other device gets no lists.
struct FakeRouter : IProjectorRouter {
    TCollectLists laser;
    int standardUses = 0;
    TCollectLists* ProjectorLists(const std::string& driver, int32_t channel) override {
        return driver == "laser" && channel == 1 ? &laser : nullptr;
    }
    void UseStandardOutput() override { ++standardUses; }
    bool IsStandardDevice(const std::string& driver, int32_t channel) override {
        return driver == "std" && channel == 0;
    }
};

TEST_F(TimelineFixture, CollectFramesRoutesDeviceEntries) {
    FakeRouter router;
    show.Router = &router;
    Scene(0, 0, 100);
    TLogicalProjector* p = show.Projectors[0].get();
    // The same device added twice is stored once, so four adds leave three entries.
    p->AddDevice("laser", 1);
    p->AddDevice("laser", 1);
    p->AddDevice("std", 0);      // the standard device itself
    p->AddDevice("unloaded", 0); // plays on the standard output
    ASSERT_EQ(p->Devices.size(), 3u);
    EXPECT_TRUE(p->Devices[1].IsStandard());
    show.CollectFrames(out, false, 10);
    EXPECT_EQ(router.laser.Frames.size(), 1u);
    EXPECT_EQ(out.Frames.size(), 2u);
    // One frame goes to the laser lists and two reach the standard output: one for the standard
    // device and one for the device with no lists, each of them calling UseStandardOutput.
    EXPECT_EQ(router.standardUses, 2);

    // SetDevice leaves laser 1 as the only device, so nothing reaches the standard output.
    p->SetDevice("laser", 1);
    out.Clear();
    router.laser.Clear();
    show.CollectFrames(out, false, 10);
    EXPECT_EQ(router.laser.Frames.size(), 1u);
    EXPECT_TRUE(out.Frames.empty());
}

// The track's effect list always holds the playing scene's effect and adds the collection's
// effects while the tick lies in 100..200, both ends included.
TEST_F(TimelineFixture, EffectListsCarryTheActiveTrackEffects) {
    TScene* s = Scene(0, 0, 1000);
    TEffectTrack* et = show.Tracks[0]->AddEffectTrack();
    TEffectCollection* c = et->AddCollection();
    c->EffectScene->SetStart(100);
    c->EffectScene->SetLength(100);
    auto* rot = c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Rotation, c));
    auto* move = c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Translate, c));
    struct Case {
        double t;
        size_t items;
    } cases[] = {{99, 1}, {100, 3}, {200, 3}, {201, 1}};
    for (auto k : cases) {
        out.Clear();
        show.CollectFrames(out, false, k.t);
        ASSERT_EQ(out.EffectLists.size(), 1u);
        EXPECT_EQ(out.EffectLists[0].Items.size(), k.items) << k.t;
    }
    out.Clear();
    show.CollectFrames(out, false, 150);
    // The scene's effect comes first, then the collection's effects in the order they were added.
    EXPECT_EQ(out.EffectLists[0].Items, (std::vector<TBaseEffect*>{s->Effect.get(), rot, move}));
    // An unused effect track adds nothing, though the scene's effect stays.
    et->UseTrack = false;
    out.Clear();
    show.CollectFrames(out, false, 150);
    EXPECT_EQ(out.EffectLists[0].Items.size(), 1u);
}

// At level 4 one pixel is 4 ticks; ZoomAround changes the level but shifts ScrollX so the same
// tick stays under pixel 300.
TEST_F(TimelineFixture, ZoomAroundAPixelAndToARange) {
    show.ViewWidth = 800;
    show.SetZoom(4);
    show.ScrollX = 1000;
    const int64_t under = show.PixelToTime(1000 + 300);
    show.ZoomAround(2, 300);
    EXPECT_EQ(show.ZoomLevel(), 2);
    EXPECT_EQ(show.PixelToTime(int64_t(show.ScrollX) + 300), under) << "the time under the mouse stays";
    show.SetZoom(0);
    show.ScrollX = 10;
    show.ZoomAround(4, 700);
    // Zooming out near the start would need a negative scroll, so ScrollX stops at 0.
    EXPECT_EQ(show.ScrollX, 0) << "never scrolled before the start";
    struct Case {
        int32_t from, to, level;
    } ranges[] = {{0, 200, 0}, {1000, 1200, 0}, {0, 201, 1}, {300, 100, 0}, {0, 360000, 11}, {500, 500, 0}};
    // ZoomToRange picks the finest level showing the whole range from its lower end; on 800 pixels
    // level 0 shows 200 ticks, so 201 ticks need level 1, and a reversed or empty range still
    // works.
    for (auto c : ranges) {
        show.ZoomToRange(c.from, c.to);
        EXPECT_EQ(show.ZoomLevel(), c.level) << c.from << ".." << c.to;
        EXPECT_EQ(show.VisibleStart(), std::min(c.from, c.to));
        EXPECT_GE(show.VisibleEnd(), std::max(c.from, c.to)) << "the whole range is in view";
    }
}

TEST_F(TimelineFixture, ZoomPixelsAndRuler) {
    // SetZoom keeps the level within 0..12.
    for (auto [level, stored] : {std::pair{13, 12}, {-1, 0}, {4, 4}}) {
        show.SetZoom(level);
        EXPECT_EQ(show.ZoomLevel(), stored);
    }
    show.SetZoom(4);
    // At level 4, 100 ticks are 25 pixels and back again; 7 ticks round down to 1 pixel.
    EXPECT_EQ(show.TimeToPixel(100), 25);
    EXPECT_EQ(show.PixelToTime(25), 100);
    EXPECT_EQ(show.TimeToPixel(7), 1); // integer division
    EXPECT_TRUE(show.ZoomInEnabled());
    show.SetZoom(12);
    EXPECT_FALSE(show.ZoomOutEnabled());
    struct Case {
        int level, labelled, step;
    } rulers[] = {{0, 1, 1}, {2, 5, 1}, {4, 10, 1}, {6, 30, 10}, {8, 60, 10}, {9, 600, 60}, {12, 1200, 300}};
    // RulerScale gives, per level, how far apart labelled marks and steps are; both widen as the
    // level rises.
    for (auto r : rulers) {
        EXPECT_EQ(RulerScale(r.level).Labelled, r.labelled) << r.level;
        EXPECT_EQ(RulerScale(r.level).Step, r.step) << r.level;
    }
    // OverviewX places a tick on an overview strip of the given width; half of the 360000-tick
    // show lands at 202 of 424.
    EXPECT_EQ(show.OverviewX(180000, 424), 202);
}

TEST(TimelineRules, DragEdgesAndSnapping) {
    // In a 50-pixel scene the left edge takes pixels 0..4 and the right edge 46 on; the pixels
    // between them move the scene.
    EXPECT_EQ(DragEdgeAt(4, 50), TDragEdge::Left);
    EXPECT_EQ(DragEdgeAt(5, 50), TDragEdge::Move);
    EXPECT_EQ(DragEdgeAt(46, 50), TDragEdge::Right);
    EXPECT_EQ(DragEdgeAt(45, 50), TDragEdge::Move);
    // An 11-pixel scene has no edges, so even pixel 0 moves it.
    EXPECT_EQ(DragEdgeAt(0, 11), TDragEdge::Move);
    // SnapTick rounds down, below zero too: with 1 to a multiple of 100 (1234 to 1200, -50 to
    // -100), with 10 to a multiple of 1000.
    EXPECT_EQ(SnapTick(1234, 1), 1200);
    EXPECT_EQ(SnapTick(1234, 10), 1000);
    EXPECT_EQ(SnapTick(-50, 1), -100);
}

// sceneoverlap true means overlaps are refused: a move or edge drag that would overlap a neighbour
// returns false and leaves the scene as it was.
TEST_F(TimelineFixture, OverlapRefusalForMovesAndEdges) {
    TScene* a = Scene(0, 0, 100);
    TScene* b = Scene(0, 200, 100);
    for (bool refuse : {true, false}) {
        Settings().sceneoverlap = refuse;
        a->SetStart(0);
        a->SetLength(100);
        auto drag = show.BeginDrag(a, TDragEdge::Move);
        // a at 0..100 moved by 150 would cover b at 200..300.
        EXPECT_EQ(show.DragTo(drag, 150, false), !refuse);
        EXPECT_EQ(a->Start, refuse ? 0 : 150);
        a->SetStart(0);
        drag = show.BeginDrag(a, TDragEdge::Right);
        // Stretching the right edge by 101 ends a at 201, inside b.
        EXPECT_EQ(show.DragTo(drag, 101, false), !refuse);
        EXPECT_EQ(a->Length, refuse ? 100 : 201);
        a->SetLength(100);
        drag = show.BeginDrag(b, TDragEdge::Left);
        // Pulling b's left edge by -101 starts it at 99, inside a.
        EXPECT_EQ(show.DragTo(drag, -101, false), !refuse);
        EXPECT_EQ(b->Start, refuse ? 200 : 99);
        b->SetStart(200);
        b->SetLength(100);
    }
    // A gap-free neighbour is fine, and a stretch never goes below 4 ticks.
    Settings().sceneoverlap = true;
    // Each DragTo counts from the state at BeginDrag: +100 ends a exactly at b's start, which is
    // allowed.
    auto drag = show.BeginDrag(a, TDragEdge::Right);
    EXPECT_TRUE(show.DragTo(drag, 100, false));
    EXPECT_EQ(a->End(), 200);
    // -1000 from the begin would make the length negative; it stops at 4.
    EXPECT_TRUE(show.DragTo(drag, -1000, false));
    EXPECT_EQ(a->Length, 4);
    drag = show.BeginDrag(b, TDragEdge::Left);
    // The left edge stops where 4 ticks remain, at 296, so the end stays 300.
    EXPECT_TRUE(show.DragTo(drag, 500, false));
    EXPECT_EQ(b->Start, 296);
    EXPECT_EQ(b->End(), 300);
}

// Every selected scene moves by the same delta from where it was at BeginDrag, even on other
// tracks, so a and b touching is not an overlap.
TEST_F(TimelineFixture, GroupMovesKeepDistancesAndCrossTracks) {
    Settings().sceneoverlap = true;
    show.AddTrack();
    show.AddTrack();
    TScene* a = Scene(0, 0, 100);
    TScene* b = Scene(0, 100, 100); // touching a: moving both together is no overlap
    TScene* c = Scene(1, 500, 100);
    show.SelectScene(a, false);
    show.SelectScene(b, true);
    show.SelectScene(c, true);
    auto drag = show.BeginDrag(a, TDragEdge::Move);
    // With snapping 50 ticks round down to 0, so nothing moves, though the call still succeeds.
    EXPECT_TRUE(show.DragTo(drag, 50, true)); // snapped to a whole second: no move
    EXPECT_EQ(a->Start, 0);
    EXPECT_TRUE(show.DragTo(drag, 150, false));
    EXPECT_EQ(b->Start, 250);
    EXPECT_EQ(c->Start, 650);
    // Past the start of the show the first items would close up: refused while overlap is off,
    // else they stop at 0 and get their distances back after.
    EXPECT_FALSE(show.DragTo(drag, -300, false));
    // Moving by -300 would push a to -300 and b to -200; while overlaps are refused this is turned
    // down and nothing moves.
    EXPECT_EQ(c->Start, 650);
    Settings().sceneoverlap = false;
    // With overlap allowed, a and b stop at 0 on top of each other while c, further right, really
    // moves by -300 to 200.
    EXPECT_TRUE(show.DragTo(drag, -300, false));
    EXPECT_EQ(a->Start, 0);
    EXPECT_EQ(b->Start, 0);
    EXPECT_EQ(c->Start, 200);
    // Positions come from the drag's start, so +150 gives back the old gaps: b at 250.
    EXPECT_TRUE(show.DragTo(drag, 150, false));
    EXPECT_EQ(b->Start, 250);
    Settings().sceneoverlap = true;
    // Down two tracks: c is clamped to the last track.
    EXPECT_TRUE(show.DropOnTrack(drag, 2));
    EXPECT_EQ(a->Track, show.Tracks[2].get());
    EXPECT_EQ(b->Track, show.Tracks[2].get());
    EXPECT_EQ(c->Track, show.Tracks[2].get());
    EXPECT_TRUE(changed);
    // A move onto an occupied place on another track is refused and changes nothing.
    TScene* d = Scene(0, 150, 100);
    drag = show.BeginDrag(a, TDragEdge::Move);
    // Two tracks up, a at 150..250 would cover d at 150..250 on track 0; the whole drop is
    // refused.
    EXPECT_FALSE(show.DropOnTrack(drag, -2));
    EXPECT_EQ(a->Track, show.Tracks[2].get());
    EXPECT_EQ(d->Track, show.Tracks[0].get());
}

// SelectInRect takes two corners in pixels, in either order, plus whether to add to the selection;
// at level 2 the x values are ticks.
TEST_F(TimelineFixture, SelectInRectByRowsAndTicks) {
    show.SetZoom(2); // 1 pixel = 1 tick
    show.AddTrack();
    TScene* a = Scene(0, 0, 100);
    TScene* b = Scene(0, 300, 100);
    TScene* c = Scene(1, 50, 100);
    TEffectTrack* et = show.Tracks[0]->AddEffectTrack();
    TEffectCollection* col = et->AddCollection();
    col->EffectScene->SetStart(0);
    show.SelectInRect(150, 5, 90, 10, false); // track 0's scene row only
    EXPECT_EQ(show.SelectedScenes, (std::vector<TScene*>{a}));
    EXPECT_TRUE(show.SelectedEffectScenes.empty());
    show.SelectInRect(90, 35, 320, 55, true); // track 0's effect row and track 1
    EXPECT_EQ(show.SelectedScenes, (std::vector<TScene*>{a, b, c}));
    EXPECT_EQ(show.SelectedEffectScenes.size(), 1u);
    // A rectangle past every scene with add false leaves the selection empty.
    show.SelectInRect(1000, 0, 1100, 80, false);
    EXPECT_TRUE(show.SelectedScenes.empty());
}

// SceneClick(scene, add, close gap) also decides which effect is being edited.
TEST_F(TimelineFixture, SceneAndLabelClicks) {
    show.AddTrack();
    show.AddTrack();
    TScene* a = Scene(0, 0, 100);
    TScene* b = Scene(0, 300, 100);
    // One selected scene gets its effect edited.
    show.SceneClick(a, false, false);
    EXPECT_EQ(show.EditedEffect, a->Effect.get());
    show.SceneClick(b, true, false);
    EXPECT_EQ(show.EditedEffect, nullptr); // two selected: none edited
    // A second add-click on b takes it out of the selection; the last flag moves b back to 100,
    // where a ends.
    show.SceneClick(b, true, true);        // also closes the gap
    EXPECT_EQ(b->Start, 100);
    EXPECT_EQ(show.SelectedScenes, (std::vector<TScene*>{a}));

    show.TrackLabelClick(show.Tracks[0].get(), false, false);
    // The third flag selects every track from the last clicked one through this one.
    show.TrackLabelClick(show.Tracks[2].get(), false, true);
    for (auto& t : show.Tracks)
        EXPECT_TRUE(t->Selected);
    // A plain click keeps only that track selected.
    show.TrackLabelClick(show.Tracks[1].get(), false, false);
    EXPECT_FALSE(show.Tracks[0]->Selected);
    // The second flag adds the track to those already selected.
    show.TrackLabelClick(show.Tracks[2].get(), true, false);
    EXPECT_TRUE(show.Tracks[1]->Selected && show.Tracks[2]->Selected);
}

TEST_F(TimelineFixture, TrackMenuEnabling) {
    show.SetZoom(2);
    // y 500 lies below every track, so the menu has no track and all entries are off.
    TTrackMenu m = show.TrackMenu(10, 500, nullptr);
    EXPECT_EQ(m.Track, nullptr);
    EXPECT_FALSE(m.SelectTrack || m.DeleteTrack || m.UseTrackChecked || m.CopyScene || m.PasteScene);

    // On an empty only track there is nothing to clear, delete or copy, but pasting and adding an
    // effect row are offered.
    m = show.TrackMenu(10, 5, nullptr);
    EXPECT_TRUE(m.SelectTrack && m.PasteScene && m.UseTrackChecked && m.AddEffectTrack);
    EXPECT_FALSE(m.ClearTrack || m.DeleteTrack || m.DeleteScene);

    TScene* s = Scene(0, 0, 100);
    TCFScene* cf = show.Tracks[0]->AddCrossfade();
    cf->SetStart(200);
    cf->SetLength(200);
    // PasteTime is the clicked tick, which at level 2 equals the pixel x.
    m = show.TrackMenu(50, 5, s);
    EXPECT_EQ(m.PasteTime, 50);
    EXPECT_EQ(m.Scene, s);
    EXPECT_TRUE(m.ClearTrack && m.DeleteTrack && m.DeleteScene && m.CopyScene && m.ReverseAllEffects);
    // x 250 lies inside the crossfade at 200..400: it can be deleted but not copied.
    m = show.TrackMenu(250, 5, nullptr);
    EXPECT_EQ(m.Crossfade, cf);
    EXPECT_TRUE(m.DeleteScene);
    EXPECT_FALSE(m.CopyScene);

    show.Tracks[0]->AddEffectTrack()->UseTrack = false;
    // y 35 hits the effect row, so the checkbox shows that effect track's UseTrack.
    m = show.TrackMenu(50, 35, nullptr);
    ASSERT_NE(m.EffectTrack, nullptr);
    EXPECT_FALSE(m.UseTrackChecked);
}

TEST_F(TimelineFixture, AddSceneFindsRoomInTheVisibleArea) {
    int snapshots = 0;
    TBaseEffect* selected = nullptr;
    show.OnSnapshot = [&] { ++snapshots; };
    show.OnEffectSelected = [&](TBaseEffect* e) { selected = e; };
    Scene(0, 0, 100);
    // The new scene takes the first free place after the scene at 0..100, with a length of 100 and
    // no kind, and is announced through OnEffectSelected and OnSnapshot once.
    TScene* s = show.AddScene();
    EXPECT_EQ(s->Start, 100);
    EXPECT_EQ(s->Length, 100);
    EXPECT_EQ(s->SceneKind, skNone);
    EXPECT_EQ(selected, s->Effect.get());
    EXPECT_EQ(snapshots, 1);
    EXPECT_TRUE(changed);
    // The master scene spans every scene.
    s->SetStart(5000);
    // The master scene follows scene edits and spans from 0 to the latest end, 5000 + 100.
    EXPECT_EQ(show.MasterScene->Start, 0);
    EXPECT_EQ(show.MasterScene->Length, 5100);

    show.DragSource = &source;
    show.DragFrame = 4;
    show.SetZoom(2);
    // DropFrames(x, y, first, last) starts the new scene at x (700 ticks at level 2) on the row
    // under y and plays frames 2..6 of DragSource.
    TScene* dropped = show.DropFrames(700, 5, 2, 6);
    EXPECT_EQ(dropped->Start, 700);
    EXPECT_EQ(dropped->FirstFrame, 2);
    EXPECT_EQ(dropped->LastFrame, 6);

    // A crossfade added for s starts where s starts and is 200 ticks long.
    TCFScene* cf = show.AddCrossfade(s);
    EXPECT_EQ(cf->Start, 5000);
    EXPECT_EQ(cf->Length, 200);
}

TEST_F(TimelineFixture, ProjectorAssignment) {
    TTrack& t = *show.Tracks[0];
    // A new projector name adds the projector to the show and to the track; the track's label
    // still comes from its first projector.
    TLogicalProjector* p = t.AssignProjector("Left");
    EXPECT_EQ(show.Projectors.size(), 2u);
    EXPECT_EQ(t.Projectors.size(), 2u);
    EXPECT_EQ(t.Label(), "Std. projector");
    EXPECT_EQ(show.FindProjector("Left"), p);
    // Projector names are looked up case-sensitively.
    EXPECT_EQ(show.FindProjector("left"), nullptr);
    // A track read from a show file drops its default projector on the first assignment.
    TTrack* fresh = show.AddTrack();
    fresh->FreshProjectors = true;
    fresh->AssignProjector("Left");
    EXPECT_EQ(fresh->Projectors, (std::vector<TLogicalProjector*>{p}));
    EXPECT_EQ(fresh->Label(), "Left");
    // Removing the first projector makes Left the first, so it gives the label.
    t.RemoveProjector(show.Projectors[0].get());
    EXPECT_EQ(t.Label(), "Left");
}

TEST_F(TimelineFixture, SourceClosedAndFramesDeletedReachEveryScene) {
    TScene* a = Scene(0, 0, 100, 8);
    a->SetRange(8, 9);
    TFakeSource other(10);
    TScene* b = show.Tracks[0]->AddScene(&other, 8, 200);
    // Deleting frames 0 through 2 of source moves a's range from 8..9 down to 5..6; scenes of
    // another source keep theirs.
    show.FramesDeleted(&source, 0, 2);
    EXPECT_EQ(a->FirstFrame, 5);
    EXPECT_EQ(b->FirstFrame, 8);
    // A closed framelist leaves its scenes waiting under its name with their kind and range;
    // opening a framelist of that name gives them their frames back.
    EXPECT_EQ(show.ScenesUsing(&source), 1);
    // SourceClosed returns how many scenes lost their source; each keeps its kind, range and the
    // source's file name.
    EXPECT_EQ(show.SourceClosed(&source), 1);
    EXPECT_EQ(a->Source, nullptr);
    EXPECT_EQ(a->SceneKind, skPlayFrames);
    EXPECT_EQ(a->StoredSource, source.GetFileName());
    EXPECT_EQ(a->FirstFrame, 5);
    EXPECT_EQ(a->LastFrame, 6);
    EXPECT_EQ(b->SceneKind, skPlayFrames);
    TFakeSource again(10);
    // Every TFakeSource is called fake.flx, so the new source matches a's stored name; b never
    // lost its source and is not counted.
    EXPECT_EQ(show.SourceReopened(&again), 1);
    EXPECT_EQ(a->Source, &again);
    EXPECT_TRUE(a->StoredSource.empty());
    EXPECT_EQ(a->FirstFrame, 5);
    // No scene waits any more, so a second reopen finds none.
    EXPECT_EQ(show.SourceReopened(&again), 0);
}

} // namespace
} // namespace corva

namespace corva {
namespace {

TEST_F(TimelineFixture, DropOnSceneAndFramelistShow) {
    TScene* s = show.AddScene();
    s->SetKind(skText);
    show.DragSource = &source;
    show.DragFrame = 7;
    // Dropping on a text scene turns it into a play-frames scene of the dragged frame alone.
    show.DropOnScene(s);
    EXPECT_EQ(s->SceneKind, skPlayFrames);
    EXPECT_EQ(s->FirstFrame, 7);
    EXPECT_EQ(s->LastFrame, 7);
    s->SetKind(skMorph);
    // A morph scene keeps its kind and only takes the new frame range.
    show.DropOnScene(s, 2, 5);
    EXPECT_EQ(s->SceneKind, skMorph);
    EXPECT_EQ(s->LastFrame, 5);

    // The whole framelist becomes one scene on a single track, played at 25 frames per second.
    TScene* whole = show.CreateShowFromFramelist(&source, 25);
    ASSERT_NE(whole, nullptr);
    EXPECT_TRUE(show.FramelistShow());
    EXPECT_EQ(show.Tracks.size(), 1u);
    EXPECT_EQ(whole->SceneKind, skShowFromFramelist);
    EXPECT_EQ(whole->Length, 40); // 10 frames at 25 per second
    // The last tick, 39, shows the last frame, 9.
    EXPECT_EQ(TFakeSource::IndexOf(whole->GetFrameAt(out, 39)), 9);
    // A rate of 0 frames per second gives no show.
    EXPECT_EQ(show.CreateShowFromFramelist(&source, 0), nullptr);
    show.ClearShow();
    EXPECT_FALSE(show.FramelistShow());
}

TEST_F(TimelineFixture, ProjectorDialogAssignments) {
    show.AddTrack();
    show.Tracks[1]->Selected = true;
    // An empty name assigns nothing and adds no projector.
    show.AssignProjectorToSelectedTracks("");
    EXPECT_EQ(show.Projectors.size(), 1u);
    // Only selected tracks get the new projector, which becomes their first and gives their label.
    show.AssignProjectorToSelectedTracks("Right");
    EXPECT_EQ(show.Tracks[1]->Label(), "Right");
    EXPECT_EQ(show.Tracks[0]->Label(), "Std. projector");
    // The old primary projector stays in the list: the track plays on both.
    EXPECT_EQ(show.Tracks[1]->Projectors.size(), 2u);
    // AssignDevice gives the named projector exactly one device, replacing any before it, as the
    // next call shows.
    TLogicalProjector* p = show.AssignDevice("Right", "laser", 2);
    EXPECT_EQ(p->Devices, (std::vector<TDeviceEntry>{{"laser", 2}}));
    show.AssignDevice("Right", "laser", 3);
    EXPECT_EQ(p->Devices, (std::vector<TDeviceEntry>{{"laser", 3}}));
}

TEST_F(TimelineFixture, ThumbnailSnapshotsEvaluateApartFromThePlayer) {
    TScene* s = Scene(0, 0, 200, 3);
    s->Effect->MoveXEnd = 500;
    TEffectCollection* c = show.Tracks[0]->AddEffectTrack()->AddCollection();
    c->EffectScene->SetStart(0);
    c->EffectScene->SetLength(100);
    c->AddEffect(TSingleEffect::Create(TSingleEffectKind::Spiral, c));
    // The snapshot copies the scene with its effects and the track's effects, so edits made
    // afterwards do not reach it.
    TSceneSnapshot snap(*s);
    s->Effect->MoveXEnd = 0; // later edits do not reach the copy
    snap.Collect(out, 50);
    ASSERT_EQ(out.Frames.size(), 1u);
    EXPECT_EQ(TFakeSource::IndexOf(out.Frames[0]), 3);
    ASSERT_EQ(out.EffectLists[0].Items.size(), 2u);
    // The gathered effects are the snapshot's own copies, not the scene's objects, and keep the
    // value 500 from when it was taken.
    EXPECT_NE(out.EffectLists[0].Items[0], s->Effect.get());
    EXPECT_NE(out.EffectLists[0].Items[1], c->Effects[0].get());
    EXPECT_EQ(double(static_cast<TEffect*>(out.EffectLists[0].Items[0])->MoveXEnd), 500);
    out.Clear();
    snap.Collect(out, 150);
    // At tick 150 the collection at 0..100 is over, so only the scene's effect remains.
    EXPECT_EQ(out.EffectLists[0].Items.size(), 1u);
}

} // namespace
} // namespace corva
