// The desktop app's store on the GUI thread: the worst stall while an action
// reports 10,000 progress lines from two threads during a refresh (goal: below
// 16 ms, one frame), and the derived lists recomputed per keystroke of a
// search over 1,000 tools.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <thread>

#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {

// Turns a real event loop (QTest's waits sleep in 10 ms steps, which the
// probe would count) until `done`.
template <class Done>
void runUntil(Done done) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(1);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) loop.quit();
    });
    check.start();
    loop.exec();
}

// A 1 ms timer, running from construction; its longest gap is the longest stall.
class StallProbe {
public:
    StallProbe() {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            longest_ = std::max(longest_, now - last_);
            last_ = now;
        });
        clock_.start();
        timer_.start();
    }

    // Stops the timer; the longest gap in milliseconds.
    double stop() {
        timer_.stop();
        return double(longest_) / 1e6;
    }

private:
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    QTimer timer_;
};

std::vector<ManagedTool> manyTools(int count) {
    std::vector<ManagedTool> tools;
    for (int i = 0; i < count; ++i) {
        const std::string id = "tool" + std::to_string(i);
        tools.push_back(makeTool(id, "工具 " + std::to_string(i),
                                 i % 3 ? std::optional<std::string>("1.0.0") : std::nullopt, i % 7 ? "1.0.0" : "2.0.0",
                                 i % 11 == 0, "", i % 13 == 0, "Tool Number " + std::to_string(i)));
    }
    return tools;
}

void BM_GuiStallDuringReports(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        StoreFixture fixture({.tools = manyTools(200)});
        fixture.loadTools();
        fixture.engine->setActionScript(
            [](const ToolAction&, const std::vector<ManagedTool>&, const ProgressHandler& progress) {
                auto burst = [&progress](const char* phaseName) {
                    for (int i = 0; i < 5000; ++i) {
                        ToolTaskProgress report;
                        report.toolId = "tool" + std::to_string(i % 50);
                        report.toolName = phaseName;
                        report.phase = TaskPhase::building;
                        report.logLines = {"line " + std::to_string(i)};
                        progress(report);
                    }
                };
                std::thread other([&] { burst("b"); });
                burst("a");
                other.join();
                return ActionReceipt("devBuild", "tool0", true, "完成", Timestamp{});
            });
        StallProbe probe;
        fixture.store->refresh(true);
        fixture.store->perform(ToolAction::devBuildAndInstall("tool0"));
        runUntil([&] { return fixture.store->runningActionCount() == 0 && !fixture.store->isRefreshing(); });
        worst = std::max(worst, probe.stop());
    }
    state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_GuiStallDuringReports)->Iterations(5)->Unit(benchmark::kMillisecond);

// The probe alone, for the machine's own scheduling noise.
void BM_GuiStallBaseline(benchmark::State& state) {
    double worst = 0;
    for (auto _ : state) {
        StallProbe probe;
        QElapsedTimer span;
        span.start();
        runUntil([&] { return span.elapsed() >= 40; });
        worst = std::max(worst, probe.stop());
    }
    state.counters["worst_stall_ms"] = worst;
}
BENCHMARK(BM_GuiStallBaseline)->Iterations(5)->Unit(benchmark::kMillisecond);

// Types a search one keystroke at a time; `shownCount(store)` reads the lists.
template <class ShownCount>
void typeSearch(benchmark::State& state, ShownCount shownCount) {
    StoreFixture fixture({.tools = manyTools(int(state.range(0)))});
    fixture.loadTools();
    ToolsHubStore& store = *fixture.store;
    const QString typed = QStringLiteral("tool number 99");
    int position = 0;
    std::size_t shown = 0;
    for (auto _ : state) {
        position = position % typed.size() + 1;
        store.setSearchText(typed.left(position));
        shown += shownCount(store);
        benchmark::DoNotOptimize(store.selectedTool());
        benchmark::DoNotOptimize(store.updatableCount());
    }
    benchmark::DoNotOptimize(shown);
}

void BM_DerivedListsPerKeystroke(benchmark::State& state) {
    typeSearch(state, [](const ToolsHubStore& store) {
        return store.filteredMainTools().size() + store.filteredPopoverTools().size();
    });
}
BENCHMARK(BM_DerivedListsPerKeystroke)->Arg(1000)->Unit(benchmark::kMicrosecond);

// The same keystrokes through the index form a list model uses.
void BM_DerivedIndicesPerKeystroke(benchmark::State& state) {
    typeSearch(state, [](const ToolsHubStore& store) {
        return store.filteredMainToolIndices().size() + store.filteredPopoverToolIndices().size();
    });
}
BENCHMARK(BM_DerivedIndicesPerKeystroke)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
