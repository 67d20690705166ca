#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>
#include <QSplitter>
#include <QTest>

#include "app/components/tool_builders.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/main_window/tool_detail_view.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using orvane::testing::StoreFixture;

namespace {

RollbackSnapshot snapshot(const std::string& id, const std::string& version, const std::string& label) {
    RollbackSnapshot s;
    s.id = id;
    s.bundleId = "com.example.pintra";
    s.version = version;
    s.sourceLabel = label;
    s.createdAt = Timestamp(std::chrono::seconds(1'766'000'000));
    s.sizeBytes = 40'100'000;
    return s;
}

// Every part of the page shown, every action button, long names and path.
ManagedTool fullestTool() {
    ManagedTool t = catalogTool("pintra", "Pintra无限画布手绘白板专业版工作室", "Pintra Infinite Canvas Studio Edition",
                                ToolCategory::creative);
    t.manifest->tagline.zhHans = "无限画布的手绘白板，支持压感笔、图层、导出 PDF 与多人协作";
    t.manifest->license = "MIT";
    t.manifest->requiredPermissions = {"screenRecording", "accessibility", "fullDiskAccess"};
    ReleaseChannelInfo stable = release("2.2.0");
    stable.sizeBytes = 18'400'000;
    stable.releaseNotesMarkdown = "- 新增图层锁定\n- 修复导出 PDF 时的字体问题";
    t.manifest->channels["stable"] = stable;
    t.manifest->channels["beta"] = release("2.3.0-beta.1");
    t.installed = installedApp(t.bundleId, "2.1.0", true, 48213);
    t.installed->build = "2026.10.15.4711";
    t.installed->signState = CodeSignState::developerID;
    t.installed->signingAuthority = "Developer ID Application: Orvane Studio International Limited (7QK2M9XZ4D)";
    t.installed->bundleURL =
        "/Applications/Orvane Creative Suite/Pintra Infinite Canvas Studio Edition/Pintra Infinite Canvas.app";
    t.localProject =
        project("PintraInfiniteCanvasStudioEditionWorkspace", "feature/very-long-branch-name-for-ipv6", 12);
    t.localProject->gitLastCommit = "a1b2c3d 修复压感笔在高 DPI 下的偏移并重写图层合成的缓存策略";
    t.backups = {snapshot("s1", "2.0.3-hotfix.2", "更新前自动备份（远程安装 stable 通道）"),
                 snapshot("s2", "2.0.1", "本地构建前备份")};
    return t;
}

StoreFixture::Options withTools(std::vector<ManagedTool> tools) {
    StoreFixture::Options o;
    o.tools = std::move(tools);
    o.preferences.developerModeEnabled = true;
    o.preferences.idleAutoQuitEnabled = true;
    return o;
}

// Visible widgets of the page that reach past the viewport's edges, as "name (left..right)".
QStringList outside(ToolDetailView* detail) {
    QStringList out;
    QWidget* viewport = detail->viewport();
    for (QWidget* w : detail->widget()->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(detail)) continue;
        const QPoint at = w->mapTo(viewport, QPoint(0, 0));
        if (at.x() < 0 || at.x() + w->width() > viewport->width())
            out << QStringLiteral("%1 %2 (%3..%4 of %5)")
                       .arg(QString::fromUtf8(w->metaObject()->className()), w->objectName())
                       .arg(at.x())
                       .arg(at.x() + w->width())
                       .arg(viewport->width());
    }
    return out;
}

}  // namespace

class DetailLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void windowOpensAtItsDefaultSize() {
        StoreFixture f;
        MainWindow window(*f.store, f.panels.get());
        QCOMPARE(window.size(), QSize(1020, 660));
    }

    void pageFitsItsColumn_data() {
        QTest::addColumn<QSize>("size");
        QTest::newRow("minimum") << QSize(920, 600);
        QTest::newRow("default") << QSize(1020, 660);
        QTest::newRow("wide") << QSize(1400, 800);
    }
    void pageFitsItsColumn() {
        QFETCH(QSize, size);
        StoreFixture f(withTools({fullestTool()}));
        QVERIFY(f.loadTools());
        f.store->setSelectedToolId(std::string("pintra"));
        MainWindow window(*f.store, f.panels.get());
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        ToolDetailView* detail = window.splitView()->detail();
        QVERIFY(detail && detail->isVisible());
        QVERIFY(detail->width() < 500 || size.width() > 1020);
        QCOMPARE(outside(detail), QStringList{});
        // Buttons keep their whole text; the long values are cut with an ellipsis instead.
        const QStringList buttons{"updateButton",     "quitButton",          "openButton",      "buildButton",
                                  "runQuitButton",    "relaunchButton",      "forceQuitButton", "revealAppButton",
                                  "permissionButton", "revealProjectButton", "terminalButton",  "workspaceBuildButton",
                                  "rollbackButton"};
        for (const QString& name : buttons) {
            const auto found = detail->findChildren<QWidget*>(name);
            QVERIFY2(!found.isEmpty(), qPrintable(name));
            for (QWidget* b : found) QVERIFY2(b->width() >= b->sizeHint().width(), qPrintable(name));
        }
        if (size.width() <= 1020) {
            QVERIFY(detail->findChild<QWidget*>("installPath")->property("elided").toBool());
            QVERIFY(detail->findChild<QWidget*>("detailNameEn")->property("elided").toBool());
        }
    }

    void actionsStartAtTheLeftEdgeBelowTheNames() {
        StoreFixture f(withTools({fullestTool()}));
        QVERIFY(f.loadTools());
        f.store->setSelectedToolId(std::string("pintra"));
        MainWindow window(*f.store, f.panels.get());
        window.resize(920, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        ToolDetailView* detail = window.splitView()->detail();
        QWidget* icon = detail->findChild<QWidget*>("detailIcon");
        QWidget* names = detail->findChild<QWidget*>("detailNameZh");
        QWidget* update = detail->findChild<QWidget*>("updateButton");
        QWidget* build = detail->findChild<QWidget*>("buildButton");
        QWidget* body = detail->widget();
        QCOMPARE(update->mapTo(body, QPoint()).x(), icon->mapTo(body, QPoint()).x());
        QVERIFY(update->mapTo(body, QPoint()).y() > names->mapTo(body, QPoint()).y());
        // The row wraps: the last button sits on a line of its own, not over the picker.
        QWidget* picker = detail->findChild<QWidget*>("channelPicker");
        QVERIFY(build->mapTo(body, QPoint()).y() > update->mapTo(body, QPoint()).y());
        QVERIFY(picker->mapTo(body, QPoint()).y() >= build->mapTo(body, QPoint(0, build->height())).y());
    }

    void splitterKeepsThePageWideEnough() {
        StoreFixture f(withTools({fullestTool()}));
        QVERIFY(f.loadTools());
        f.store->setSelectedToolId(std::string("pintra"));
        MainWindow window(*f.store, f.panels.get());
        window.resize(920, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Dragging the sidebar and the list to their widest cannot squeeze the page.
        auto* splitter = window.findChild<QSplitter*>("mainSplitter");
        splitter->setSizes({400, 600, 0});
        QApplication::processEvents();
        ToolDetailView* detail = window.splitView()->detail();
        QCOMPARE(outside(detail), QStringList{});
    }

    void newValueOfTheShownToolKeepsScrollAndFocus() {
        ManagedTool other = catalogTool("fennic", "Fennic截图", "Fennic");
        other.installed = installedApp(other.bundleId, "1.0");
        StoreFixture f(withTools({fullestTool(), other}));
        QVERIFY(f.loadTools());
        f.store->setSelectedToolId(std::string("pintra"));
        MainWindow window(*f.store, f.panels.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::processEvents();
        ToolDetailView* detail = window.splitView()->detail();
        QAbstractButton* rollback = nullptr;
        for (auto* b : detail->findChildren<QAbstractButton*>("rollbackButton"))
            if (b->property("snapshotId").toString() == QStringLiteral("s2")) rollback = b;
        QVERIFY(rollback);
        rollback->setFocus();
        // Well down the page, with room for the page to get a little shorter.
        detail->verticalScrollBar()->setValue(detail->verticalScrollBar()->maximum() - 60);
        const int scroll = detail->verticalScrollBar()->value();
        QVERIFY(scroll > 100);

        // The app stopped and a refresh brings the new value: the page is rebuilt.
        std::vector<ManagedTool> tools = f.store->tools();
        tools[0].installed->isRunning = false;
        tools[0].installed->processIdentifier.reset();
        f.store->setTools(tools);
        QApplication::processEvents();
        QCOMPARE(window.splitView()->detail(), detail);
        QVERIFY(detail->findChild<QWidget*>("relaunchButton") == nullptr);
        QCOMPARE(detail->verticalScrollBar()->value(), scroll);
        QWidget* focused = window.focusWidget();
        QVERIFY(focused && focused != rollback && detail->isAncestorOf(focused));
        QCOMPARE(focused->objectName(), QStringLiteral("rollbackButton"));
        QCOMPARE(focused->property("snapshotId").toString(), QStringLiteral("s2"));

        // Another tool starts at the top.
        f.store->setSelectedToolId(std::string("fennic"));
        QApplication::processEvents();
        QCOMPARE(window.splitView()->detail()->tool().id, std::string("fennic"));
        QCOMPARE(window.splitView()->detail()->verticalScrollBar()->value(), 0);
    }
};

QTEST_MAIN(DetailLayoutTest)
#include "detail_layout_test.moc"
