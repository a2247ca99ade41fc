// Playback evaluates the show on its own thread while the user edits it. Run under
// ThreadSanitizer (the tsan build) this shows the exclusion and the shared values are sound.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "show/TeachIn.h"
#include "show/Timeline.h"
#include "tests/show/ShowFixtures.h"

namespace corva {
namespace {

// The offsets are atomics, so setting or clearing them never races with another thread's access;
// moves are ignored.
struct AtomicTarget : ITeachInTarget {
    std::atomic<int32_t> dx{0}, dy{0};
    void SetTeachInOffset(int32_t x, int32_t y) override { dx = x, dy = y; }
    void ClearTeachInOffset() override { dx = dy = 0; }
    void MoveBy(int32_t, int32_t) override {}
};

TEST(PlaybackWhileEditing, CollectAndWalkWhileTheShowChanges) {
    TTimeline show;
    test::TFakeSource source(20, 50);
    test::TFakeFont font;
    show.TextFont = &font;
    show.Tracks[0]->AddScene(&source, 0, 0)->SetLength(1000);
    TScene* text = show.Tracks[0]->AddScene();
    text->SetStart(0);
    text->SetLength(1000);
    text->SetKind(skText);
    text->SetText(U"ABC");
    TEffectCollection* col = show.Tracks[0]->AddEffectTrack()->AddCollection();
    col->EffectScene->SetStart(0);
    col->EffectScene->SetLength(1000);
    AtomicTarget target;

    std::atomic<bool> stop{false};
    std::atomic<int> cycles{0};
    // The player sweeps times 0 to 1000 in steps of 37. At each step it collects frames and walks
    // every point, just as playback does, until told to stop.
    std::thread player([&] {
        TCollectLists out;
        TVector v;
        bool blank;
        uint8_t intensity;
        while (!stop) {
            for (double t = 0; t < 1000 && !stop; t += 37) {
                // The cycle object lives across both collection and point processing, so the
                // frames and effect lists it hands out are used only inside its scope.
                TTimeline::TPlayCycle cycle(show);
                out.Clear();
                show.CollectFrames(out, false, t);
                for (size_t i = 0; i < out.Frames.size(); ++i) {
                    TFrameObj* f = out.Frames[i];
                    auto& list = out.EffectLists[i];
                    // The frame's text offset is put on a leading scene effect before Prepare, so
                    // the points see this cycle's offset.
                    if (auto* e = dynamic_cast<TEffect*>(list.Items[0])) e->TextOffset = out.Offsets[i];
                    const int32_t n = f->GetCount();
                    list.Prepare(n, t);
                    for (int32_t k = 0; k < n; ++k)
                        list.ProcessPoint(*f->GetPoint(k), k, n, nullptr, 1.0, v, blank, intensity);
                }
                ++cycles;
            }
        }
    });

    // The user edits: structure through the timeline, parameters directly.
    for (int round = 0; round < 150 || cycles < 20; ++round) {
        TTrack* t = show.AddTrack();
        TScene* s = t->AddScene(&source, round % 20, round % 500);
        s->SetLength(300);
        s->SetKind(round % 2 ? skMorphAll : skPlayFrames);
        s->SetRange(0, 19);
        s->Effect->RotEnd[0] = round;
        s->Effect->HueToEnd = 720;
        s->Effect->SetSmooth(round % 2, true);
        show.Tracks[0]->Scenes[0]->Effect->MoveXEnd = round;
        col->AddEffect(TSingleEffect::Create(TSingleEffectKind(round % 5), col));
        // The collection is kept to at most four effects by dropping the oldest. Below, tracks
        // past five are trimmed, so the show never grows without bound.
        if (col->Effects.size() > 4) col->RemoveEffect(col->Effects.front().get());
        text->SetText(round % 2 ? U"AB" : U"ABCD");
        text->TextSpeed = round % 50;
        TTeachIn path(s->Effect.get(), &target);
        path.AddSample(round, round, 0);
        path.AddSample(round + 5, round, 900);
        show.SelectScene(s, round % 3 != 0);
        show.Projectors[0]->SetDevice(round % 2 ? "none" : "", 0);
        if (show.Tracks.size() > 5) show.DeleteTrack(show.Tracks[1].get());
        show.FramesInserted(&source, 30, 1);
        if (round % 10 == 0) show.ClearSelection();
    }
    // The player is stopped and joined before any check, so the assertions read the show from this
    // thread alone.
    stop = true;
    player.join();
    EXPECT_GT(cycles, 0);
    EXPECT_LE(show.Tracks.size(), 6u);
}

} // namespace
} // namespace corva
