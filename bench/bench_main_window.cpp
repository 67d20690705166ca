// GUI-thread stalls of the main window over 1,000 tools: the tool list rebuilt
// for every keystroke of a search and for every progress report, and the
// detail page taking 20 reports a second with a 120-line build log. Each
// figure is the time from the store change until the event loop is idle again
// (layout and painting included); "worst_ms" is the longest of the run, which
// is what a user sees as a stutter. Runs on the offscreen platform.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window/main_split_view.hpp"
#include "app/support/store_fixture.hpp"

namespace {

using namespace orvane;
using namespace orvane::app;

constexpr int kTools = 1000;

std::vector<ManagedTool> manyTools() {
    std::vector<ManagedTool> tools;
    tools.reserve(kTools);
    for (int i = 0; i < kTools; ++i) {
        const std::string n = std::to_string(i);
        testing::ToolShape spec;
        spec.id = "tool-" + n;
        spec.nameZh = "工具" + n;
        spec.nameEn = "Tool " + n;
        if (i % 2 == 0) spec.installedVersion = i % 6 == 0 ? "0.9.0" : "1.0.0";
        spec.running = i % 10 == 0;
        spec.localProject = i % 7 == 0;
        tools.push_back(testing::makeTool(spec));
    }
    return tools;
}

struct Scene {
    testing::StoreFixture fixture;
    std::unique_ptr<MainWindow> window;

    Scene() : fixture(options()) {
        fixture.loadTools();
        window = std::make_unique<MainWindow>(*fixture.store, fixture.panels.get());
        window->resize(1180, 760);
        window->show();
        settle();
    }
    static testing::StoreFixture::Options options() {
        testing::StoreFixture::Options o;
        o.tools = manyTools();
        return o;
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
};

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One change: wall time, and the GUI thread's own CPU time (which leaves out
// the time other processes of a busy machine took the core away).
struct Stall {
    double wallMs;
    double cpuMs;
};

// Runs `change`, then the event loop until idle.
template <class Change>
Stall timed(Change change) {
    QElapsedTimer t;
    t.start();
    const double cpu = threadCpuMs();
    change();
    Scene::settle();
    return {static_cast<double>(t.nsecsElapsed()) / 1e6, threadCpuMs() - cpu};
}

void report(benchmark::State& state, const std::vector<Stall>& stalls) {
    double worst = 0, worstCpu = 0, sum = 0;
    for (const Stall& s : stalls) {
        worst = std::max(worst, s.wallMs);
        worstCpu = std::max(worstCpu, s.cpuMs);
        sum += s.wallMs;
    }
    state.counters["worst_ms"] = worst;
    state.counters["worst_cpu_ms"] = worstCpu;
    state.counters["mean_ms"] = stalls.empty() ? 0 : sum / static_cast<double>(stalls.size());
    state.counters["changes"] = static_cast<double>(stalls.size());
}

void BM_ListRebuildPerKeystroke(benchmark::State& state) {
    Scene scene;
    // Typing and erasing a query that narrows from a thousand rows to a few.
    const QString query = QStringLiteral("tool 99");
    std::vector<Stall> stalls;
    for (auto _ : state) {
        for (int i = 1; i <= query.size(); ++i)
            stalls.push_back(timed([&] { scene.fixture.store->setSearchText(query.left(i)); }));
        for (int i = static_cast<int>(query.size()) - 1; i >= 0; --i)
            stalls.push_back(timed([&] { scene.fixture.store->setSearchText(query.left(i)); }));
    }
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_TRACE"))
        for (const Stall& s : stalls) std::fprintf(stderr, "%.2f/%.2f ", s.wallMs, s.cpuMs);
    report(state, stalls);
}
BENCHMARK(BM_ListRebuildPerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(5);

ToolTaskProgress buildReport(int step, int lines) {
    ToolTaskProgress task;
    task.toolId = "tool-0";
    task.toolName = "工具0";
    task.phase = TaskPhase::building;
    task.fraction = std::min(1.0, step / 200.0);
    task.message = "正在编译第 " + std::to_string(step) + " 步…";
    const int first = std::max(0, step - lines);
    for (int i = first; i < step; ++i)
        task.logLines.push_back("[" + std::to_string(i) + "/400] Compiling Tool0 Source" + std::to_string(i) + ".swift");
    return task;
}

void BM_ListRebuildPerProgressReport(benchmark::State& state) {
    Scene scene;
    std::vector<Stall> stalls;
    int step = 0;
    for (auto _ : state) {
        for (int i = 0; i < 20; ++i) {
            ++step;
            stalls.push_back(timed([&] { scene.fixture.store->setActiveTasks({{"tool-0", buildReport(step, 0)}}); }));
        }
    }
    report(state, stalls);
}
BENCHMARK(BM_ListRebuildPerProgressReport)->Unit(benchmark::kMillisecond)->Iterations(5);

// 20 reports a second for three seconds with the selected tool's detail page
// shown, each report carrying the last 120 log lines; a 1 ms probe timer
// measures the longest gap the GUI thread leaves between two turns.
void BM_DetailPageAt20ReportsPerSecond(benchmark::State& state) {
    Scene scene;
    scene.fixture.store->setSelectedToolId(std::string("tool-0"));
    Scene::settle();
    // The first build log of the process loads the monospaced font and fills
    // the glyph caches: a one-off cost, reported apart.
    const Stall firstEver = timed([&] { scene.fixture.store->setActiveTasks({{"tool-0", buildReport(120, 120)}}); });
    timed([&] { scene.fixture.store->setActiveTasks({}); });
    state.counters["first_log_of_process_ms"] = firstEver.wallMs;
    std::vector<Stall> stalls;
    double worstGap = 0;
    for (auto _ : state) {
        int step = 120;
        QTimer reports;
        reports.setInterval(50);
        QObject::connect(&reports, &QTimer::timeout, [&] {
            ++step;
            // The report, the relayout and the repaint it causes.
            stalls.push_back(timed([&] { scene.fixture.store->setActiveTasks({{"tool-0", buildReport(step, 120)}}); }));
        });
        QElapsedTimer sinceProbe;
        sinceProbe.start();
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            worstGap = std::max(worstGap, static_cast<double>(sinceProbe.nsecsElapsed()) / 1e6 - 1.0);
            sinceProbe.restart();
        });
        reports.start();
        probe.start();
        QElapsedTimer run;
        run.start();
        while (run.elapsed() < 3000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        reports.stop();
        probe.stop();
    }
    if (qEnvironmentVariableIsSet("ORVANE_BENCH_TRACE"))
        for (const Stall& s : stalls) std::fprintf(stderr, "%.2f/%.2f ", s.wallMs, s.cpuMs);
    report(state, stalls);
    state.counters["worst_gap_ms"] = worstGap;
}
BENCHMARK(BM_DetailPageAt20ReportsPerSecond)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
