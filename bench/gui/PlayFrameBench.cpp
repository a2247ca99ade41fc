// How long the window is busy at a time while the demo show plays in normal (preview) mode: the
// real window, offscreen, with the monitor, the time label and the timeline's cursor following
// the show. A zero-interval heartbeat timer runs beside playback; the largest gap between two
// heartbeats is the longest frame of the window (a cycle, the monitor's paint, the timeline's
// repaint and whatever else ran in between). The same window standing idle is the baseline.
// Counters: worst_ms (longest frame), p99_ms, budget_ratio (worst / 50 ms), frames (heartbeats);
// worst_cpu_ms is the longest frame in the thread's own CPU time, which leaves out the time the
// system gave to other processes (on a loaded machine the wall-clock worst is mostly that).
// Run: corva_bench_playframe
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <benchmark/benchmark.h>
#include <vector>

#include "app/PlaybackController.h"
#include "core/Settings.h"
#include "gui/MainWindow.h"

using namespace corva;

namespace {

constexpr double BudgetMs = 50.0;
constexpr int RunMs = 3000;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// The first showing lays out and paints everything once; that is no frame of playback.
void Settle() {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 500)
        QApplication::processEvents(QEventLoop::AllEvents);
}

std::vector<double> cpuGaps;

// The gaps between heartbeats over RunMs, in milliseconds (and in CPU time into cpuGaps).
std::vector<double> Heartbeats() {
    std::vector<double> gaps;
    gaps.reserve(100000);
    QElapsedTimer clock, total;
    QTimer beat;
    beat.setInterval(0);
    double cpu = ThreadCpuMs();
    QObject::connect(&beat, &QTimer::timeout, [&] {
        gaps.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        const double now = ThreadCpuMs();
        cpuGaps.push_back(now - cpu);
        cpu = now;
    });
    clock.start();
    total.start();
    beat.start();
    while (total.elapsed() < RunMs)
        QApplication::processEvents(QEventLoop::AllEvents);
    beat.stop();
    return gaps;
}

gui::TMainWindow& Window() {
    static gui::TMainWindow* w = [] {
        auto* window = new gui::TMainWindow;
        window->resize(1280, 800);
        window->show();
        window->Workspace().OpenArgument(gui::FindDemoShow().toStdString());
        window->Workspace().SetPlaySelection(TPlaySelection::WholeShow);
        Settings().loop = true;
        Settings().autoscroll = true;
        Settle();
        return window;
    }();
    return *w;
}

void Report(benchmark::State& state, std::vector<double> gaps) {
    if (gaps.empty()) return;
    std::sort(gaps.begin(), gaps.end());
    const double worst = gaps.back();
    state.counters["worst_ms"] = worst;
    state.counters["p99_ms"] = gaps[size_t(double(gaps.size() - 1) * 0.99)];
    state.counters["budget_ratio"] = worst / BudgetMs;
    state.counters["frames"] = double(gaps.size());
    if (!cpuGaps.empty()) state.counters["worst_cpu_ms"] = *std::max_element(cpuGaps.begin(), cpuGaps.end());
    cpuGaps.clear();
}

void BM_IdleWindow(benchmark::State& state) {
    gui::TMainWindow& w = Window();
    std::vector<double> all;
    for (auto _ : state) {
        auto gaps = Heartbeats();
        all.insert(all.end(), gaps.begin(), gaps.end());
    }
    (void)w;
    Report(state, all);
}

void BM_PlayingDemoShow(benchmark::State& state) {
    gui::TMainWindow& w = Window();
    std::vector<double> all;
    for (auto _ : state) {
        w.Playback().Play();
        auto gaps = Heartbeats();
        w.Playback().Stop();
        all.insert(all.end(), gaps.begin(), gaps.end());
    }
    state.counters["cycles"] = double(w.Workspace().Engine.Cycles());
    Report(state, all);
}

BENCHMARK(BM_IdleWindow)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayingDemoShow)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
