// The tray popover over 1,000 tools: the first show (view made, laid out and
// painted), then one rebuild per search keystroke and per progress report,
// each laid out and painted as a frame. Rows are kept by identity and made
// only near the visible part of the list, so a rebuild touches a few dozen.
// Runs on the offscreen platform with a store over the fake engine.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/app/tools_hub_store.hpp"
#include "app/popover/menu_bar_popover_view.hpp"
#include "app/support/store_fixture.hpp"

namespace {

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

constexpr int kTools = 1000;

std::vector<ManagedTool> thousandTools() {
    std::vector<ManagedTool> tools;
    tools.reserve(kTools);
    for (int i = 0; i < kTools; ++i) {
        const std::string id = "tool" + std::to_string(i);
        const std::string name = "工具 " + std::to_string(i);
        switch (i % 4) {
            case 0:
                tools.push_back(makeTool(id, name, "1.0.0", "1.1.0"));
                break;  // update
            case 1:
                tools.push_back(makeTool(id, name, "1.0.0", "1.0.0", true));
                break;  // running
            case 2:
                tools.push_back(makeTool(id, name, "1.0.0", "1.0.0"));
                break;  // idle
            default:
                tools.push_back(makeTool(id, name, std::nullopt, "1.0.0"));
                break;  // not installed
        }
    }
    return tools;
}

struct Bench {
    Bench() {
        StoreFixture::Options options;
        options.tools = thousandTools();
        fixture = std::make_unique<StoreFixture>(options);
        fixture->loadTools();
    }
    std::unique_ptr<StoreFixture> fixture;
};

Bench& bench() {
    static Bench instance;
    return instance;
}

// One frame: pending layouts done, the window painted.
void frame(QWidget& view) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view.repaint();
}

std::unique_ptr<MenuBarPopoverView> shownPopover() {
    StoreFixture& f = *bench().fixture;
    auto view = std::make_unique<MenuBarPopoverView>(*f.store, [clock = f.clock] { return clock->now(); });
    view->show();
    frame(*view);
    return view;
}

void BM_FirstShow(benchmark::State& state) {
    for (auto _ : state) {
        auto view = shownPopover();
        benchmark::DoNotOptimize(view.get());
        state.PauseTiming();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShow)->Unit(benchmark::kMillisecond);

// For comparison: every row made at once, as a list without the visible band would.
void BM_FirstShowEveryRow(benchmark::State& state) {
    for (auto _ : state) {
        auto view = shownPopover();
        view->sectionList()->setVisibleBand(0, 1'000'000);
        frame(*view);
        state.PauseTiming();
        state.counters["rows_made"] = view->sectionList()->liveRowCount();
        view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FirstShowEveryRow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RebuildPerKeystroke(benchmark::State& state) {
    ToolsHubStore& store = *bench().fixture->store;
    auto view = shownPopover();
    // Typing "tool12" and deleting it again, one character at a time.
    const QString word = QStringLiteral("tool12");
    std::vector<QString> steps;
    for (int n = 1; n <= word.size(); ++n) steps.push_back(word.left(n));
    for (int n = word.size() - 1; n >= 0; --n) steps.push_back(word.left(n));
    std::size_t step = 0;
    for (auto _ : state) {
        store.setSearchText(steps[step++ % steps.size()]);
        view->rebuild();
        frame(*view);
    }
    state.counters["rows_made"] = view->sectionList()->liveRowCount();
    store.setSearchText({});
}
BENCHMARK(BM_RebuildPerKeystroke)->Unit(benchmark::kMillisecond);

void BM_RebuildPerProgressReport(benchmark::State& state) {
    ToolsHubStore& store = *bench().fixture->store;
    auto view = shownPopover();
    const int madeBefore = view->sectionList()->liveRowCount();
    QPointer<PopoverToolRow> first = view->sectionList()->row(QStringLiteral("update-tool0"));
    int percent = 0;
    for (auto _ : state) {
        ToolsHubStore::ActiveTasks tasks;
        tasks["tool0"] =
            ToolTaskProgress{"tool0", "工具 0", TaskPhase::downloading, (percent++ % 100) / 100.0, "下载中", {}};
        store.setActiveTasks(std::move(tasks));
        view->rebuild();
        frame(*view);
    }
    // The same rows before and after: nothing was made again.
    state.counters["rows_made"] = view->sectionList()->liveRowCount() - madeBefore;
    state.counters["row_kept"] = first && first == view->sectionList()->row(QStringLiteral("update-tool0")) ? 1 : 0;
    store.setActiveTasks({});
}
BENCHMARK(BM_RebuildPerProgressReport)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    bench().fixture.reset();
    benchmark::Shutdown();
    return 0;
}
