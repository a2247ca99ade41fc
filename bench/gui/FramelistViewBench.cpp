// Painting and scrolling the thumbnail view of a 5000-frame framelist against drawing the frames
// it shows once each into an image of the same size, the least any thumbnail view must do.
// Run: corva_bench_framelist_view; compare BM_ThumbnailPaint with BM_DrawVisibleFramesOnce and
// BM_ThumbnailScroll with BM_DrawScrolledFramesOnce.
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QDir>
#include <QScrollBar>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <benchmark/benchmark.h>

#include "app/Workspace.h"
#include "core/Anim.h"
#include "gui/FrameListView.h"
#include "gui/QtCanvas.h"

using namespace corva;

namespace {

constexpr int Frames = 5000;
constexpr int Width = 640, Height = 420;

// The thumbnail view under test behind the three things the benchmark needs of it, so that another
// framelist view can take its place by changing MakeThumbnailView alone.
struct TThumbnailView {
    std::unique_ptr<QWidget> Widget;
    QScrollBar* Scroll = nullptr;
    // Frames shown at the scroll bar's position and their cells, in the widget's coordinates.
    std::function<std::vector<std::pair<int, QRect>>()> Visible;
};

// The window's framelist view on a workspace that has the framelist open, as a saved file.
TThumbnailView MakeThumbnailView(TAnim& anim) {
    static TWorkspace ws;
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("corva-bench-framelist-" + std::to_string(QCoreApplication::applicationPid()) + ".fla"))
                                 .string();
    if (!anim.SaveToFile(file) || !ws.OpenFramelist(file)) {
        std::fprintf(stderr, "cannot open the framelist %s\n", file.c_str());
        std::exit(1);
    }
    std::filesystem::remove(file);
    auto list = std::make_unique<gui::TFrameListView>(ws);
    list->resize(Width, Height);
    list->Refresh();
    list->show();
    QApplication::processEvents();
    TThumbnailView view;
    view.Scroll = list->ScrollBar();
    const gui::TFrameListView* shown = list.get();
    view.Visible = [shown, &anim] {
        std::vector<std::pair<int, QRect>> cells;
        const QPoint origin = shown->PaintBox()->pos();
        for (int i = 0; i < anim.GetFrameCount(); ++i)
            if (const QRect r = shown->CellRect(i); !r.isEmpty()) cells.emplace_back(i, r.translated(origin));
        return cells;
    };
    view.Widget = std::move(list);
    return view;
}

// Frames of 160 points: a rotating star whose arms alternate colours, with blanked moves.
void MakeFrames(TAnim& anim) {
    for (int i = 0; i < Frames; ++i) {
        TFrameObj* f = anim.AddFrame();
        const double turn = i * 0.01;
        for (int k = 0; k < 160; ++k) {
            const double a = turn + k * 2 * M_PI / 160, r = (k % 20 < 10 ? 1500 : 700) + (i % 50) * 8;
            const uint8_t c = uint8_t((k * 7 + i) % 256);
            f->AddColorPoint(k % 40 == 0 ? 0 : 1, 0, float(2048 + r * std::cos(a)), float(2048 + r * std::sin(a)),
                             2048, c, uint8_t(255 - c), uint8_t((i * 3) % 256));
        }
    }
}

struct TFixture {
    TAnim anim;
    TThumbnailView view;
    TFixture() {
        MakeFrames(anim);
        view = MakeThumbnailView(anim);
    }
};

TFixture& Fixture() {
    static TFixture f;
    return f;
}

// The scroll positions the scroll benchmarks step through: about one row at a time.
int ScrollStep(const TThumbnailView& v) { return std::max(1, v.Scroll->pageStep() / 4); }

void DrawOnce(TAnim& anim, const std::vector<std::pair<int, QRect>>& cells, QImage& image) {
    QPainter painter(&image);
    gui::TQtCanvas canvas(painter);
    for (const auto& [index, r] : cells)
        anim.GetFrame(index)->Draw(canvas, r.width(), r.height(), r.left(), r.top(), false);
}

void BM_ThumbnailPaint(benchmark::State& state) {
    TFixture& f = Fixture();
    f.view.Scroll->setValue(f.view.Scroll->maximum() / 2);
    QApplication::processEvents();
    QImage image(f.view.Widget->size(), QImage::Format_RGB32);
    state.counters["frames shown"] = double(f.view.Visible().size());
    for (auto _ : state) {
        f.view.Widget->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_ThumbnailPaint)->Unit(benchmark::kMillisecond);

void BM_DrawVisibleFramesOnce(benchmark::State& state) {
    TFixture& f = Fixture();
    f.view.Scroll->setValue(f.view.Scroll->maximum() / 2);
    QApplication::processEvents();
    const auto cells = f.view.Visible();
    QImage image(f.view.Widget->size(), QImage::Format_RGB32);
    state.counters["frames shown"] = double(cells.size());
    for (auto _ : state) {
        image.fill(Qt::black);
        DrawOnce(f.anim, cells, image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DrawVisibleFramesOnce)->Unit(benchmark::kMillisecond);

// One scroll step and the repaint it needs, through the whole framelist and round again.
void BM_ThumbnailScroll(benchmark::State& state) {
    TFixture& f = Fixture();
    QScrollBar* bar = f.view.Scroll;
    const int step = ScrollStep(f.view);
    int value = 0;
    QImage image(f.view.Widget->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        value = value + step > bar->maximum() ? 0 : value + step;
        bar->setValue(value);
        f.view.Widget->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
    state.counters["range"] = double(bar->maximum());
}
BENCHMARK(BM_ThumbnailScroll)->Unit(benchmark::kMillisecond);

// The frames each of the same scroll positions shows, drawn once; the positions' cells are found
// before the clock runs.
void BM_DrawScrolledFramesOnce(benchmark::State& state) {
    TFixture& f = Fixture();
    QScrollBar* bar = f.view.Scroll;
    const int step = ScrollStep(f.view);
    std::vector<std::vector<std::pair<int, QRect>>> positions;
    for (int value = step; value <= bar->maximum() && positions.size() < 400; value += step) {
        bar->setValue(value);
        positions.push_back(f.view.Visible());
    }
    size_t k = 0;
    QImage image(f.view.Widget->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        image.fill(Qt::black);
        DrawOnce(f.anim, positions[k], image);
        k = (k + 1) % positions.size();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_DrawScrolledFramesOnce)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Opening the framelist enters it in the recent list: never the user's settings.
    const QString home = QDir::tempPath() + "/corva-bench-" + QString::number(QCoreApplication::applicationPid());
    qputenv("CORVA_HOME", home.toUtf8());
    qputenv("CORVA_CONFIG_DIR", (home + "/config").toUtf8());
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    QDir(home).removeRecursively();
    return 0;
}
