// Cold start to the first painted window: the program with the demo show against an empty Qt
// window (this program started with --empty-window), each a fresh process that paints its window
// once, saves it as a picture and ends. Run: corva_bench_startup; compare the two means.
#include <QApplication>
#include <QWidget>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

std::string selfPath;

bool Run(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string Shot(const char* name) { return "/tmp/corva-bench-startup-" + std::to_string(getpid()) + name; }

void BM_EmptyQtWindow(benchmark::State& state) {
    for (auto _ : state)
        if (!Run({selfPath, "--empty-window", Shot("-empty.png")})) state.SkipWithError("the empty window failed");
}
BENCHMARK(BM_EmptyQtWindow)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_CorvaWithDemoShow(benchmark::State& state) {
    for (auto _ : state)
        if (!Run({CORVA_PROGRAM, "--screenshot", Shot("-corva.png")})) state.SkipWithError("corva failed");
}
BENCHMARK(BM_CorvaWithDemoShow)->Unit(benchmark::kMillisecond)->Iterations(10);

// The baseline: a window of the same size, shown, painted and saved.
int EmptyWindow(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget w;
    w.resize(875, 660);
    w.show();
    QApplication::processEvents();
    return w.grab().save(argv[2]) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (argc >= 3 && std::strcmp(argv[1], "--empty-window") == 0) return EmptyWindow(argc, argv);
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    selfPath = n > 0 ? std::string(buf, size_t(n)) : argv[0];
    // The program's settings and temporary files stay out of the user's folders.
    const std::string home = "/tmp/corva-bench-startup-home-" + std::to_string(getpid());
    setenv("CORVA_HOME", home.c_str(), 1);
    setenv("CORVA_CONFIG_DIR", (home + "/config").c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(Shot("-empty.png").c_str());
    std::remove(Shot("-corva.png").c_str());
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return 0;
}
