// Repainting the visible timeline of a large show (50 tracks, 2000 scenes with thumbnails of the
// demo framelist) against filling the same area with one rectangle per row and box, the least
// any painter of those boxes must do. Run: corva_bench_timeline; compare the two means.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <chrono>
#include <benchmark/benchmark.h>

#include "app/Workspace.h"
#include "gui/MainWindow.h"
#include "gui/TimelineView.h"
#include "show/Ruler.h"

using namespace corva;

namespace {

constexpr int Width = 1200, Height = 600;

// Built once through Show() and shared by both benchmarks, so both measure the same layout, zoom
// and scroll position.
struct TBigShow {
    TWorkspace ws;
    std::unique_ptr<gui::TTimelineView> view;
    TBigShow() {
        ws.OpenArgument(gui::FindDemoShow().toStdString());
        IFrameSource* source = nullptr;
        // The loop keeps the last source with more than one frame; if there is none, source stays
        // null, the scenes get no source and SetRange is skipped.
        for (auto& s : ws.Sources())
            if (s->GetFrameCount() > 1) source = s.get();
        TTimeline& tl = ws.Timeline;
        while (tl.Tracks.size() < 50)
            tl.AddTrack();
        // Every track, old or new, is cleared and given 40 scenes starting every 500 units, each
        // 400 long with gaps of 100: 50 × 40 = 2000 scenes.
        for (auto& t : tl.Tracks) {
            t->Clear();
            for (int i = 0; i < 40; ++i) {
                TScene* s = t->AddScene(source, 0, i * 500);
                s->SetLength(400);
                if (source) s->SetRange(0, source->GetFrameCount() - 1);
            }
        }
        tl.Relayout();
        view = std::make_unique<gui::TTimelineView>(ws);
        view->resize(Width + gui::TTimelineView::LeftWidth + 20, Height + 60);
        view->SetZoom(4);
        view->ScrollToPixel(200);
        view->Refresh();
        // The view counts as scrolling for 500 ms after a scroll; let that pass for the thumbnails.
        SettleScrolling();
    }
    // Waits 600 ms, past the view's 500 ms scrolling window, handling events for at most 50 ms per
    // call so pending work such as thumbnails gets done.
    static void SettleScrolling() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        while (std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
};

TBigShow& Show() {
    static TBigShow show;
    return show;
}

void BM_TimelineRepaint(benchmark::State& state) {
    TBigShow& show = Show();
    QWidget* area = show.view->TrackArea();
    // A view still counted as scrolling would not paint what the settled view paints, so the run
    // is flagged instead of reported as comparable.
    if (show.view->Scrolling()) state.SkipWithError("still scrolling");
    QImage image(area->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        area->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_TimelineRepaint)->Unit(benchmark::kMillisecond);

void BM_FillSameRectangles(benchmark::State& state) {
    TBigShow& show = Show();
    QWidget* area = show.view->TrackArea();
    const TTimeline& tl = show.ws.Timeline;
    // Gathered before the clock runs: one full-width row per track at its Top less the vertical
    // scroll, plus each scene box that overlaps the visible area.
    std::vector<QRect> rects;
    for (auto& t : tl.Tracks) {
        rects.emplace_back(0, t->Top - tl.ScrollY, area->width(), TTrack::RowHeight);
        for (auto& s : t->Scenes) {
            const QRect box = show.view->TrackArea()->BoxOf(*s);
            if (box.intersects(area->rect())) rects.push_back(box);
        }
    }
    state.counters["rectangles"] = double(rects.size());
    QImage image(area->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        QPainter p(&image);
        for (const QRect& r : rects)
            p.fillRect(r, QColor(20, 20, 20));
        // Ending the painter inside the loop makes every iteration finish its fills before the
        // image goes to DoNotOptimize.
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_FillSameRectangles)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
