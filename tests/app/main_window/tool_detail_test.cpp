#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <cmath>
#include <limits>

#include "app/app/shown_text.hpp"
#include "app/components/divider.hpp"
#include "app/components/quit_action_button.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/style.hpp"
#include "app/components/tool_builders.hpp"
#include "app/main_window/group_box.hpp"
#include "app/main_window/tool_detail_view.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using orvane::testing::StoreFixture;

namespace {

// Both arguments are taken by value and moved on, so a caller's own tool list or preferences stay
// as they were, and editing them after the Page is built has no effect on it.
StoreFixture::Options withTools(std::vector<ManagedTool> tools, AppPreferences prefs = AppPreferences::defaults()) {
    StoreFixture::Options o;
    o.tools = std::move(tools);
    o.preferences = std::move(prefs);
    return o;
}

// Installed, running, an update on stable, a local project.
ManagedTool fullTool() {
    ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra", ToolCategory::creative);
    // The release has to be newer than the installed 2.1.0 below, or the update button expected by
    // the actionRow test has no reason to appear. The running state brings the quit button and the
    // project brings the build button.
    t.manifest->channels["stable"] = release("2.2.0");
    t.installed = installedApp(t.bundleId, "2.1.0", true, 4321);
    t.localProject = project("Pintra");
    return t;
}

// The page as the main window builds it: for the store's current value of the tool.
struct Page {
    // Declared before view on purpose: members are destroyed in reverse order, so the view goes
    // first, while the store it was given still exists.
    StoreFixture f;
    std::unique_ptr<ToolDetailView> view;

    explicit Page(std::vector<ManagedTool> tools, AppPreferences prefs = AppPreferences::defaults())
        : f(withTools(std::move(tools), std::move(prefs))) {
        // Loading has to finish before the view is built, because the next line takes the first
        // tool out of the store. front() needs at least one entry, so an empty list must not be
        // passed to Page. A timed-out refresh ends the whole run through qFatal, not just the
        // current test.
        if (!f.loadTools()) qFatal("the fixture refresh timed out");
        view = std::make_unique<ToolDetailView>(*f.store, f.store->tools().front());
        view->resize(900, 1200);
        view->show();
    }
    // Searches the whole widget tree by object name and type, and gives null when nothing matches
    // both. Many callers use the result without a check, so renaming a widget in the page tends to
    // crash a test here instead of failing a comparison.
    template <class T = QWidget>
    T* child(const char* name) const {
        return view->findChild<T*>(QString::fromUtf8(name));
    }
    // Tells whether the widget exists, not whether it can be seen: a hidden one still counts. For
    // parts that stay in the page and are only hidden, such as liveTaskSection, use isVisibleTo
    // instead.
    bool has(const char* name) const { return child(name) != nullptr; }
    QStringList actionRow() const {
        QStringList out;
        // The order of the result comes from this list, not from the layout, so the expected lists
        // in actionRow_data have to follow it: update, quit, open, install, build. Comparing them
        // proves which buttons exist and what they say, not where they stand.
        for (const char* name : {"updateButton", "quitButton", "openButton", "installButton", "buildButton"})
            if (auto* b = child<QAbstractButton>(name)) out << b->text();
        return out;
    }
    // Puts a single task into the store under the given key, which may be a tool id or a bundle
    // id. A fraction of nullopt stands for progress that isn't known.
    void report(const std::string& key, std::optional<double> fraction, std::vector<std::string> log = {}) {
        ToolTaskProgress task;
        task.toolId = key;
        task.toolName = "Pintra画板";
        task.phase = TaskPhase::downloading;
        task.fraction = fraction;
        task.message = "正在下载 v2.2.0…";
        task.logLines = std::move(log);
        // Replaces the whole set of active tasks, so an earlier report under another key is gone
        // after this call.
        f.store->setActiveTasks({{key, task}});
    }
};

}  // namespace

class ToolDetailTest : public QObject {
    Q_OBJECT

private slots:
    void actionRow_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("nothing to do") << 0 << QStringList{};
        QTest::newRow("running, update, project") << 1 << QStringList{"更新至最新版", "关闭", "打开", "本地构建安装"};
        QTest::newRow("installed, stopped") << 2 << QStringList{"打开"};
        QTest::newRow("not installed, a release") << 3 << QStringList{"安装"};
        QTest::newRow("project only") << 4 << QStringList{"本地构建安装"};
    }
    // Builds one tool for the shape number of the row and compares the buttons the page offers for
    // it. The numbers only link the table above to the switch below, so a new row needs a case
    // here too.
    void actionRow() {
        QFETCH(int, shape);
        QFETCH(QStringList, buttons);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        switch (shape) {
            case 0:
                t.manifest->channels["stable"] = release("1.0", "");
                break;
            case 1:
                // Replaces the base tool entirely, as case 4 does; the other cases only add to it.
                t = fullTool();
                break;
            case 2:
                t.installed = installedApp(t.bundleId, "1.0");
                break;
            case 3:
                t.manifest->channels["stable"] = release("1.0");
                break;
            case 4:
                t = localOnlyTool("probe");
                break;
        }
        Page page({t});
        QCOMPARE(page.actionRow(), buttons);
        // Only the running shape has this button, so for the other rows the block is skipped. The
        // help text and the full size set it apart from the compact runQuitButton checked in
        // installedRows.
        if (auto* quit = page.child<QuitActionButton>("quitButton")) {
            QCOMPARE(quit->helpText(), QStringLiteral("关闭正在运行的 Pintra画板"));
            QVERIFY(!quit->compact());
        }
    }

    void actionsCallTheStoreAndStayEnabled() {
        Page page({fullTool()});
        auto* update = page.child<QPushButton>("updateButton");
        QTest::mouseClick(update, Qt::LeftButton);
        // The action reaches the engine some time after the click, so this waits with the event
        // loop running. The quit further down is compared at once, which means it has to be
        // recorded during the click itself.
        QTRY_COMPARE(page.f.engine->executed().size(), std::size_t(1));
        QCOMPARE(page.f.engine->executed().front(), ToolAction::update("pintra"));
        // Still enabled while the action runs; a second click goes to the store again.
        QVERIFY(update->isEnabled());
        QTest::mouseClick(page.child<QPushButton>("buildButton"), Qt::LeftButton);
        QVERIFY(page.child<QPushButton>("buildButton")->isEnabled());
        QTest::mouseClick(page.child<QuitActionButton>("quitButton"), Qt::LeftButton);
        QCOMPARE(page.f.engine->terminated(), (std::vector<std::string>{"pintra"}));
    }

    void headerShowsIdentity() {
        // The two names differ only in case, which is what makes the page drop the second one.
        ManagedTool t = catalogTool("snap", "Snap", "SNAP", ToolCategory::capture);
        t.manifest->license = "MIT";
        // Markup in the tagline has to come out as typed. Both the text and the PlainText format
        // are checked, because a label left on Qt's automatic format would render this string as
        // bold.
        t.manifest->tagline.zhHans = "<b>截图</b>";
        Page page({t});
        QCOMPARE(page.child<QLabel>("detailNameZh")->text(), QStringLiteral("Snap"));
        QVERIFY(!page.has("detailNameEn"));  // equal ignoring case
        QCOMPARE(page.child<StatusPill>("categoryPill")->text(), QStringLiteral("截图套件"));
        QCOMPARE(page.child<QLabel>("detailTagline")->text(), QStringLiteral("<b>截图</b>"));
        QCOMPARE(page.child<QLabel>("detailTagline")->textFormat(), Qt::PlainText);
        QCOMPARE(page.child<QLineEdit>("detailBundleId")->text(), QStringLiteral("com.example.snap"));
        QVERIFY(page.child<QLineEdit>("detailBundleId")->isReadOnly());
        QCOMPARE(page.child<QLabel>("detailLicense")->property("fullText").toString(), QStringLiteral("· MIT"));
    }

    void toolWithoutManifestCountsAsDeveloper() {
        // The tool comes from a local project and has no manifest, so the parts fed by one
        // (license, channels, release notes) must not be created, and the category falls back to
        // the developer label.
        Page page({localOnlyTool("probe")});
        QCOMPARE(page.child<StatusPill>("categoryPill")->text(), QStringLiteral("开发辅助"));
        QVERIFY(!page.has("detailLicense"));
        QVERIFY(!page.has("channelPicker"));
        QVERIFY(!page.has("releaseNotesSection"));
    }

    void hostileNameStaysOnOneLine() {
        Page page({catalogTool("x", "坏\n名字", "Evil\r\nName")});
        QCOMPARE(page.child<QLabel>("detailNameZh")->property("fullText").toString(), QStringLiteral("坏\\x0A名字"));
        QCOMPARE(page.child<QLabel>("detailNameEn")->property("fullText").toString(),
                 QStringLiteral("Evil\\x0D\\x0AName"));
    }

    void channelPicker_data() {
        QTest::addColumn<QStringList>("channels");
        QTest::addColumn<bool>("shown");
        QTest::newRow("one channel") << QStringList{"stable"} << false;
        QTest::newRow("two channels") << QStringList{"stable", "beta"} << true;
        // The count of channels decides, not their names. The picker then still offers stable and
        // beta, as the test goes on to look for both buttons in this row as well.
        QTest::newRow("two of any names") << QStringList{"nightly", "edge"} << true;
    }
    void channelPicker() {
        QFETCH(QStringList, channels);
        QFETCH(bool, shown);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        for (const QString& c : channels) t.manifest->channels[c.toStdString()] = release("1.0");
        Page page({t});
        QCOMPARE(page.has("channelPicker"), shown);
        // Without a picker there is nothing further to look at, and the lookups below would go
        // through a null pointer.
        if (!shown) return;
        QWidget* picker = page.child("channelPicker");
        QCOMPARE(picker->width(), 150);
        auto* stable = picker->findChild<QAbstractButton*>("channel.stable");
        auto* beta = picker->findChild<QAbstractButton*>("channel.beta");
        QCOMPARE(stable->text(), QStringLiteral("稳定版"));
        QCOMPARE(beta->text(), QStringLiteral("尝鲜版"));
        // No channel was stored for the tool, so stable is the one checked at the start.
        QVERIFY(stable->isChecked());
        QTest::mouseClick(beta, Qt::LeftButton);
        QTRY_COMPARE(page.f.engine->saved().size(), std::size_t(1));
        // The choice is saved under the tool's id, not its bundle id; at() throws if the key is
        // missing.
        QVERIFY(page.f.engine->saved().back().toolChannels.at("pintra") == ReleaseChannel::beta);
    }

    void liveTaskFollowsIdThenBundleId() {
        Page page({fullTool()});
        // The section is built with the page and merely hidden while there is no task. isVisibleTo
        // asks whether it would show if the page did, so the answer doesn't depend on the test
        // window being on screen.
        QVERIFY(!page.child("liveTaskSection")->isVisibleTo(page.view.get()));
        // With no entry under the id "pintra", the one under the bundle id is used.
        page.report("com.example.pintra", 0.5);
        QVERIFY(page.child("liveTaskSection")->isVisibleTo(page.view.get()));
        QCOMPARE(page.child<QLabel>("taskPercent")->text(), QStringLiteral("50%"));
        // An entry under the id wins over one under the bundle id.
        ToolTaskProgress byId;
        byId.toolId = "pintra";
        byId.phase = TaskPhase::verifying;
        byId.fraction = 0.7;
        ToolTaskProgress byBundle = byId;
        byBundle.toolId = "com.example.pintra";
        byBundle.fraction = 0.1;
        // Both entries are present at once with different fractions, so the percentage tells which
        // was taken: 70% for the id, 10% for the bundle id.
        page.f.store->setActiveTasks({{"pintra", byId}, {"com.example.pintra", byBundle}});
        QCOMPARE(page.child<QLabel>("taskPercent")->text(), QStringLiteral("70%"));
        QCOMPARE(page.child<QLabel>("taskPhase")->text(), QStringLiteral("校验签名"));
        // An empty set must hide the section again, so the page can't just keep the last task it
        // saw.
        page.f.store->setActiveTasks({});
        QVERIFY(!page.child("liveTaskSection")->isVisibleTo(page.view.get()));
    }

    void livePercent_data() {
        QTest::addColumn<bool>("hasFraction");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<QString>("percent");  // empty: none shown, busy indicator
        QTest::addColumn<int>("bar");          // of 1000
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("none") << false << 0.0 << "" << -1;
        QTest::newRow("0") << true << 0.0 << "0%" << 0;
        QTest::newRow("0.45") << true << 0.45 << "45%" << 450;
        // In doubles the product falls just under 0.45, and the page cuts off fractions and
        // doesn't round: 44.99… gives 44% and 449.99… gives 449. The row above has 0.45 itself and
        // reaches 45% and 450.
        QTest::newRow("0.75 x 0.6") << true << 0.75 * 0.6 << "44%" << 449;
        // Cutting off also keeps 100% for work that is really finished: 0.999 shows 99%, where
        // rounding would give 100%.
        QTest::newRow("0.999") << true << 0.999 << "99%" << 999;
        QTest::newRow("1") << true << 1.0 << "100%" << 1000;
        // NaN and infinity count as no known progress and get the busy indicator, unlike the
        // finite values out of range below, which are clamped to 0 and 1.
        QTest::newRow("NaN") << true << std::nan("") << "" << -1;
        QTest::newRow("infinity") << true << inf << "" << -1;
        QTest::newRow("-0.1") << true << -0.1 << "0%" << 0;
        QTest::newRow("1.5") << true << 1.5 << "100%" << 1000;
    }
    void livePercent() {
        QFETCH(bool, hasFraction);
        QFETCH(double, fraction);
        QFETCH(QString, percent);
        QFETCH(int, bar);
        Page page({fullTool()});
        page.report("pintra", hasFraction ? std::optional<double>(fraction) : std::nullopt);
        auto* label = page.child<QLabel>("taskPercent");
        auto* progress = page.child<QProgressBar>("taskProgress");
        QCOMPARE(label->isVisibleTo(page.view.get()), !percent.isEmpty());
        if (!percent.isEmpty()) QCOMPARE(label->text(), percent);
        // A bar of -1 in the table marks the rows without usable progress. QProgressBar shows its
        // busy state when minimum and maximum are both 0, so the maximum is what tells the two
        // modes apart.
        if (bar < 0) {
            QCOMPARE(progress->maximum(), 0);  // busy indicator
        } else {
            QCOMPARE(progress->maximum(), 1000);
            QCOMPARE(progress->value(), bar);
        }
    }

    void logBoxIsUpdatedInPlace() {
        Page page({fullTool()});
        page.report("pintra", 0.2);
        auto* log = page.child<QPlainTextEdit>("taskLog");
        QVERIFY(!log->isVisibleTo(page.view.get()));
        std::vector<std::string> lines;
        for (int i = 0; i < 120; ++i) lines.push_back("line " + std::to_string(i));
        lines.push_back("<b>not bold</b>\x1b[31m");
        page.report("pintra", 0.3, lines);
        QCOMPARE(page.child<QPlainTextEdit>("taskLog"), log);  // the same box, not a new page
        QVERIFY(log->isVisibleTo(page.view.get()));
        QVERIFY(log->isReadOnly());
        QVERIFY(log->maximumHeight() <= 140);
        QCOMPARE(log->document()->blockCount(), 121);
        QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("<b>not bold</b>\\x1B[31m"));

        // The window of the last lines moves on: two lines leave, three arrive.
        std::vector<std::string> next(lines.begin() + 2, lines.end());
        for (const char* extra : {"next 1", "next 2", "next 3"}) next.push_back(extra);
        page.report("pintra", 0.4, next);
        QStringList expected;
        for (const auto& l : next) expected << shownText(l);
        QCOMPARE(log->toPlainText(), expected.join(QLatin1Char('\n')));
        // An unrelated log replaces the text whole.
        page.report("pintra", 0.5, {"other"});
        QCOMPARE(log->toPlainText(), QStringLiteral("other"));
    }

    void installedRows() {
        ManagedTool t = fullTool();
        t.installed->build = "214";
        t.installed->signingAuthority = "Developer ID Application: Orvane (ABC)";
        t.installed->sizeBytes = 41'800'000;
        Page page({t});
        QCOMPARE(page.child<QLabel>("installedVersion")->property("fullText").toString(), QStringLiteral("v2.1.0"));
        QCOMPARE(page.child<QLabel>("installedBuild")->property("fullText").toString(), QStringLiteral("(214)"));
        QCOMPARE(page.child<StatusPill>("runStatePill")->text(), QStringLiteral("运行中"));
        QVERIFY(page.child<StatusPill>("runStatePill")->showsDot());
        // Not the 4321 that fullTool passes in: the page is built from the store's value after
        // loading, not from the local t.
        QCOMPARE(page.child<QLabel>("pidLabel")->text(), QStringLiteral("PID 1001"));
        QCOMPARE(page.child<QuitActionButton>("runQuitButton")->helpText(), QStringLiteral("关闭 Pintra画板"));
        QVERIFY(page.child<QuitActionButton>("runQuitButton")->compact());
        QCOMPARE(page.child<QLabel>("installedSize")->text(), QStringLiteral("41.8 MB"));
        QCOMPARE(page.child<QLineEdit>("installPath")->text(), QStringLiteral("/Applications/com.example.pintra.app"));
        QTest::mouseClick(page.child<QPushButton>("relaunchButton"), Qt::LeftButton);
        QCOMPARE(page.f.engine->relaunched(), (std::vector<std::string>{"pintra"}));
        QTest::mouseClick(page.child<QPushButton>("forceQuitButton"), Qt::LeftButton);
        // The engine records a forced quit as "pintra!", while the plain quit in
        // actionsCallTheStoreAndStayEnabled is recorded as "pintra", so swapping the two calls
        // would be noticed here.
        QCOMPARE(page.f.engine->terminated(), (std::vector<std::string>{"pintra!"}));
    }

    void stoppedAppAndBuildEqualToVersion() {
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        t.installed = installedApp(t.bundleId, "2.1.0");
        // A build equal to the version tells the user nothing new, so its label is left out;
        // installedRows has the opposite case, with "(214)".
        t.installed->build = "2.1.0";
        Page page({t});
        QVERIFY(!page.has("installedBuild"));
        QCOMPARE(page.child<StatusPill>("runStatePill")->text(), QStringLiteral("未运行"));
        QVERIFY(!page.child<StatusPill>("runStatePill")->showsDot());
        for (const char* name : {"pidLabel", "runQuitButton", "relaunchButton", "forceQuitButton", "quitButton"})
            QVERIFY2(!page.has(name), name);
    }

    void runningWithoutProcessIdShowsNoPid() {
        StoreFixture::Options o;
        ManagedTool t = fullTool();
        Page page({t});
        // Takes a copy, so the store keeps its process id and only the value handed to setTool
        // lacks it. The open page has to drop the pid label while still treating the tool as
        // running.
        auto tools = page.f.store->tools();
        tools.front().installed->processIdentifier.reset();
        page.view->setTool(tools.front());
        QVERIFY(!page.has("pidLabel"));
        QVERIFY(page.has("runQuitButton"));
    }

    void signaturePills_data() {
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("tint");
        QTest::newRow("developer ID") << int(CodeSignState::developerID) << "Developer ID 已签名"
                                      << style::named(style::Named::green);
        QTest::newRow("ad hoc") << int(CodeSignState::adHoc) << "本地 Ad-Hoc 签名"
                                << style::named(style::Named::orange);
        QTest::newRow("unsigned") << int(CodeSignState::unsigned_) << "未签名" << style::named(style::Named::red);
        QTest::newRow("invalid") << int(CodeSignState::invalid) << "签名异常" << style::named(style::Named::red);
        // An unknown state gets red like an invalid one, not a neutral colour.
        QTest::newRow("unknown") << int(CodeSignState::unknown) << "未知" << style::named(style::Named::red);
    }
    void signaturePills() {
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QColor, tint);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        t.installed = installedApp(t.bundleId, "1.0");
        // The state travels through the table as an int and is cast back here.
        t.installed->signState = static_cast<CodeSignState::Value>(state);
        Page page({t});
        auto* pill = page.child<StatusPill>("signaturePill");
        QCOMPARE(pill->text(), text);
        QCOMPARE(pill->tint(), tint);
        QVERIFY(!pill->showsDot());
        QVERIFY(!page.has("signingAuthority"));
    }

    void idlePicker_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<int>("index");
        QTest::newRow("no entry") << false << qint64(0) << 0;
        QTest::newRow("15") << true << qint64(15) << 1;
        QTest::newRow("0 means never") << true << qint64(0) << 4;
        QTest::newRow("-1 means never") << true << qint64(-1) << 4;
        // A stored value that matches no option leaves the box without a selection, so the page
        // doesn't claim a setting the user never made.
        QTest::newRow("45 is not offered") << true << qint64(45) << -1;
    }
    void idlePicker() {
        QFETCH(bool, stored);
        QFETCH(qint64, minutes);
        QFETCH(int, index);
        AppPreferences prefs = AppPreferences::defaults();
        if (stored) prefs.toolIdleAutoQuitMinutes["pintra"] = minutes;
        Page page({fullTool()}, prefs);
        auto* picker = page.child<QComboBox>("idlePicker");
        QCOMPARE(picker->width(), 170);
        QCOMPARE(picker->count(), 5);
        QCOMPARE(picker->currentIndex(), index);
        // Syncs (a preference change, a tick of the idle clock) never save.
        page.f.store->setIdleClockTick(page.f.clock->now());
        AppPreferences changed = page.f.store->preferences();
        changed.idleAutoQuitEnabled = true;
        page.f.store->setPreferences(changed);
        QCOMPARE(picker->currentIndex(), index);
        QCOMPARE(picker->itemText(0), QStringLiteral("跟随全局（30 分钟）"));
        // Covers the updates above: had the page treated its own refresh of the box as a choice by
        // the user, a save would have been recorded here.
        QVERIFY(page.f.engine->saved().empty());
        // Reads the store afresh on each call. A missing entry and a stored 0 are different
        // settings: the first follows the global value, the second means never quit.
        const auto entry = [&]() -> std::optional<std::int64_t> {
            const auto& map = page.f.store->preferences().toolIdleAutoQuitMinutes;
            auto it = map.find("pintra");
            return it == map.end() ? std::nullopt : std::optional<std::int64_t>(it->second);
        };
        // A value not offered stays as stored until the user picks something.
        if (index == -1) QCOMPARE(entry(), std::optional<std::int64_t>(45));
        // No row starts at index 3, so this is a real change in each of them. QComboBox reports
        // nothing when the index stays the same, and the total of three saves below depends on all
        // three picks being changes.
        picker->setCurrentIndex(3);
        QCOMPARE(entry(), std::optional<std::int64_t>(60));
        picker->setCurrentIndex(4);
        QCOMPARE(entry(), std::optional<std::int64_t>(0));
        picker->setCurrentIndex(0);
        // Going back to the first option removes the entry; it doesn't store a copy of the global
        // value.
        QCOMPARE(entry(), std::nullopt);
        QCOMPARE(page.f.engine->saved().size(), std::size_t(3));
    }

    void idleFirstOptionFollowsTheGlobalSwitch() {
        Page page({fullTool()});
        auto* picker = page.child<QComboBox>("idlePicker");
        // The global switch is off in the default preferences, so the first option says so and
        // gives no minutes.
        QCOMPARE(picker->itemText(0), QStringLiteral("跟随全局（关闭）"));
        QCOMPARE(picker->itemText(4), QStringLiteral("永不自动退出"));
        QVERIFY(!page.child("idleCountdownPill")->isVisibleTo(page.view.get()));
        AppPreferences changed = page.f.store->preferences();
        changed.idleAutoQuitEnabled = true;
        changed.idleAutoQuitDefaultMinutes = 45;
        page.f.store->setPreferences(changed);
        // The same box is relabelled in place when the preferences change, which is why picker may
        // still be used.
        QCOMPARE(picker->itemText(0), QStringLiteral("跟随全局（45 分钟）"));
        auto* countdown = page.child<StatusPill>("idleCountdownPill");
        QVERIFY(countdown->isVisibleTo(page.view.get()));
        // Compared with the store's own text for the tool the view holds, so the page must take
        // the wording from the store.
        QCOMPARE(countdown->text(), page.f.store->idleCountdownText(page.view->tool()).value());
    }

    void permissions_data() {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("none") << QStringList{} << QStringList{};
        // Known keys get a translated label and others are shown as they are. Matching respects
        // case: "ScreenRecording" isn't taken for "screenRecording".
        QTest::newRow("known and unknown")
            << QStringList{"screenRecording", "accessibility", "fullDiskAccess", "ScreenRecording"}
            << QStringList{"屏幕录制权限", "辅助功能权限", "完全磁盘访问", "ScreenRecording"};
    }
    void permissions() {
        QFETCH(QStringList, keys);
        QFETCH(QStringList, texts);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        t.installed = installedApp(t.bundleId, "1.0");
        for (const QString& k : keys) t.manifest->requiredPermissions.push_back(k.toStdString());
        Page page({t});
        QStringList shownTexts, passed;
        for (auto* b : page.view->findChildren<QPushButton*>("permissionButton")) {
            shownTexts << b->text();
            // The button carries the raw key as a property, so a translated label doesn't hide
            // which permission was asked for. Both lists are compared in order, so the buttons
            // have to keep the manifest's order.
            passed << b->property("permission").toString();
        }
        QCOMPARE(shownTexts, texts);
        QCOMPARE(passed, keys);
        // The divider belongs to the permission list: with no permissions, the installed section
        // must have no divider at all.
        QCOMPARE(page.view->findChild<QWidget*>("installedSection")->findChildren<Divider*>().isEmpty(),
                 keys.isEmpty());
    }

    void workspaceRows_data() {
        QTest::addColumn<bool>("branch");
        QTest::addColumn<qint64>("dirty");
        QTest::addColumn<bool>("commit");
        QTest::addColumn<QString>("dirtyText");
        QTest::newRow("clean") << true << qint64(0) << true << "工作区干净";
        QTest::newRow("3 changes") << true << qint64(3) << false << "3 个未提交改动";
        QTest::newRow("no branch, a commit") << false << qint64(0) << true << "";
    }
    void workspaceRows() {
        QFETCH(bool, branch);
        QFETCH(qint64, dirty);
        QFETCH(bool, commit);
        QFETCH(QString, dirtyText);
        ManagedTool t = localOnlyTool("probe");
        if (!branch) t.localProject->gitBranch.reset();
        t.localProject->gitDirtyCount = dirty;
        if (commit) t.localProject->gitLastCommit = "abc123 修复\n多行";
        Page page({t});
        QCOMPARE(page.has("branchPill"), branch);
        if (branch) {
            QCOMPARE(page.child<StatusPill>("branchPill")->text(), QStringLiteral("main"));
            QCOMPARE(page.child<StatusPill>("dirtyPill")->text(), dirtyText);
            QCOMPARE(page.child<StatusPill>("dirtyPill")->tint(),
                     style::named(dirty < 1 ? style::Named::green : style::Named::orange));
        }
        QCOMPARE(page.has("lastCommit"), commit);
        if (commit)
            QCOMPARE(page.child<QLabel>("lastCommit")->property("fullText").toString(),
                     QStringLiteral("abc123 修复\\x0A多行"));
        QCOMPARE(page.child<QLabel>("buildScript")->property("fullText").toString(), QStringLiteral("build-app.sh"));
        QCOMPARE(page.child<QLineEdit>("projectRoot")->text(), QStringLiteral("/home/dev/mac-app/probe"));
        QTest::mouseClick(page.child<QPushButton>("workspaceBuildButton"), Qt::LeftButton);
        QTRY_COMPARE(page.f.engine->executed().size(), std::size_t(1));
        QCOMPARE(page.f.engine->executed().front(), ToolAction::devBuildAndInstall("probe"));
    }

    void releaseNotesAreShownLiterally_data() {
        QTest::addColumn<QString>("notes");
        QTest::addColumn<qint64>("size");
        QTest::newRow("markup") << "<b>x</b>" << qint64(18'400'000);
        QTest::newRow("markdown") << "# 标题\n- **粗体** [链接](https://example.com)" << qint64(0);
        // A size of -1 means that the test leaves sizeBytes untouched, while 0 is stored as a real
        // value. Neither may produce a size label.
        QTest::newRow("empty") << "" << qint64(-1);
    }
    void releaseNotesAreShownLiterally() {
        QFETCH(QString, notes);
        QFETCH(qint64, size);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        ReleaseChannelInfo r = release("2.2.0");
        r.releaseNotesMarkdown = notes.toStdString();
        if (size >= 0) r.sizeBytes = size;
        t.manifest->channels["stable"] = r;
        Page page({t});
        QCOMPARE(page.child<QLabel>("releaseVersion")->property("fullText").toString(),
                 QStringLiteral("最新版本：v2.2.0"));
        QCOMPARE(page.has("releaseSize"), size > 0);
        if (notes.isEmpty()) {
            QCOMPARE(page.child<QLabel>("releaseNotesPlaceholder")->text(), QStringLiteral("暂无详细更新日志。"));
            QVERIFY(!page.has("releaseNotes"));
            // The checks below need the notes label, which doesn't exist when the placeholder
            // takes its place.
            return;
        }
        auto* label = page.child<QLabel>("releaseNotes");
        // The page doesn't interpret markup or markdown, so the text has to match the input
        // character for character, with the link left as plain text.
        QCOMPARE(label->textFormat(), Qt::PlainText);
        QCOMPARE(label->text(), notes);
        QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
    }

    void history_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("none") << 0;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void history() {
        QFETCH(int, count);
        ManagedTool t = catalogTool("pintra", "Pintra画板", "Pintra");
        for (int i = 0; i < count; ++i) {
            RollbackSnapshot s;
            s.id = "s" + std::to_string(i);
            s.bundleId = t.bundleId;
            s.version = "1." + std::to_string(i);
            s.sourceLabel = "更新前自动备份";
            s.sizeBytes = 1'000'000;
            t.backups.push_back(s);
        }
        Page page({t});
        auto* box = page.child<SectionBox>("historySection");
        QCOMPARE(box->title(), QStringLiteral("版本历史与秒级回滚（%1）").arg(count));
        const auto rows = box->findChildren<QWidget*>("snapshotRow");
        QCOMPARE(rows.size(), count);
        // Dividers stand only between rows: 3 snapshots give 2 and 2 give 1. max keeps the
        // expected number at 0 for an empty history, where count - 1 would be -1.
        QCOMPARE(box->findChildren<QWidget*>("historyDivider").size(), std::max(0, count - 1));
        QCOMPARE(page.has("historyEmpty"), count == 0);
        if (count == 0) return;
        const auto buttons = box->findChildren<QPushButton*>("rollbackButton");
        QCOMPARE(buttons.back()->text(), QStringLiteral("回滚到此版本"));
        // Clicks the last row's button, so that each row must carry its own snapshot id: with
        // three snapshots the action has to name "s2", not "s0".
        QTest::mouseClick(buttons.back(), Qt::LeftButton);
        QTRY_COMPARE(page.f.engine->executed().size(), std::size_t(1));
        QCOMPARE(page.f.engine->executed().front(), ToolAction::rollback("pintra", "s" + std::to_string(count - 1)));
    }
};

// Supplies main(), which creates the application object that widgets need and runs the slots. The
// moc file is included after it because a class with Q_OBJECT in a .cpp file needs its generated
// code in the same file, below the class definition.
QTEST_MAIN(ToolDetailTest)
#include "tool_detail_test.moc"
