/*
 * Builds the palette's command table from a loaded store, filters it by text, and drives the
 * dialog that shows the result. Tests of the table and the filter call the functions directly; the
 * others send key and mouse events to a CommandPaletteView. Outcomes are read back from the
 * fixture: the engine records terminated tools and executed actions, the panels record questions
 * and hand out scripted answers. Tools must be loaded before a table or view is built, because
 * rows, titles and counts depend on them.
 */
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "app/command_palette/command_palette_view.hpp"
#include "app/command_palette/palette_commands.hpp"
#include "app/components/tool_builders.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using orvane::testing::StoreFixture;

namespace {

// The size is the same for each snapshot, since no case here depends on it; the label is what the
// rollback command shows as its subtitle.
RollbackSnapshot snapshot(const std::string& id, const std::string& bundleId, const std::string& version,
                          const std::string& label) {
    RollbackSnapshot s;
    s.id = id;
    s.bundleId = bundleId;
    s.version = version;
    s.sourceLabel = label;
    s.sizeBytes = 1'500'000;
    return s;
}

// Three tools: Pintra installed and running; Fennic with a local project and
// two backups but no installed app; Quill installed, stopped.
std::vector<ManagedTool> paletteTools() {
    ManagedTool pintra = catalogTool("pintra", "Pintra画板", "Pintra", ToolCategory::creative);
    pintra.installed = installedApp(pintra.bundleId, "2.1.0", true, 4242);
    ManagedTool fennic = catalogTool("fennic", "芬尼克", "Fennic", ToolCategory::productivity);
    fennic.localProject = project("FennicApp");
    // The 1.4.0 entry stands first, and the table test expects the rollback command to name that
    // version and carry that entry's label.
    fennic.backups = {snapshot("s-new", fennic.bundleId, "1.4.0", "更新前自动备份"),
                      snapshot("s-old", fennic.bundleId, "1.3.0", "本地构建前备份")};
    ManagedTool quill = catalogTool("quill", "羽毛笔", "Quill");
    quill.installed = installedApp(quill.bundleId, "0.9", false);
    return {pintra, fennic, quill};
}

// Options not set here keep their defaults. The list is taken by value and moved, so a caller can
// pass a temporary without a copy.
StoreFixture::Options optionsWith(std::vector<ManagedTool> tools) {
    StoreFixture::Options o;
    o.tools = std::move(tools);
    return o;
}

QStringList ids(const std::vector<PaletteCommand>& commands) {
    QStringList out;
    for (const auto& c : commands) out << c.id;
    return out;
}

// Returns a pointer into the given vector, or null for an unknown id. The table has to outlive the
// result, which is why the tests hold it in a local variable.
const PaletteCommand* find(const std::vector<PaletteCommand>& commands, const QString& id) {
    for (const auto& c : commands)
        if (c.id == id) return &c;
    return nullptr;
}

}  // namespace

class CommandPaletteTest : public QObject {
    Q_OBJECT

private slots:
    void tableHoldsFixedThenPerToolCommands() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        const auto table = paletteCommands(*f.store, f.panels.get());
        // Six fixed commands, then the tools in store order. Pintra is running, so it gets quit
        // and open; Fennic is not installed, so it gets build and rollback but no open; Quill is
        // stopped, so it gets open alone. A failing comparison returns from the test, so the
        // lookups below work on ids known to exist.
        QCOMPARE(ids(table), (QStringList{"cmd.refresh", "cmd.quitAll", "cmd.updateAll", "cmd.toggleDev",
                                          "cmd.exportCatalog", "cmd.clearBackups", "quit.pintra", "open.pintra",
                                          "build.fennic", "rollback.fennic", "open.quill"}));
        QCOMPARE(find(table, "quit.pintra")->title, QStringLiteral("关闭 Pintra画板 (Pintra)"));
        QCOMPARE(find(table, "open.pintra")->subtitle, QStringLiteral("启动已安装版本 v2.1.0"));
        QCOMPARE(find(table, "build.fennic")->title, QStringLiteral("本地构建并安装 芬尼克"));
        QCOMPARE(find(table, "build.fennic")->subtitle, QStringLiteral("编译 FennicApp 并原子替换 /Applications"));
        QCOMPARE(find(table, "rollback.fennic")->title, QStringLiteral("回滚 芬尼克 至 v1.4.0"));
        QCOMPARE(find(table, "rollback.fennic")->subtitle, QStringLiteral("更新前自动备份"));
        // Quill is installed but stopped, so Pintra alone is counted.
        QCOMPARE(find(table, "cmd.quitAll")->subtitle, QStringLiteral("当前有 1 款 Orvane 应用正在运行"));
        // The builders add no release channel to these tools, so there is no newer version to
        // offer.
        QCOMPARE(find(table, "cmd.updateAll")->subtitle, QStringLiteral("当前有 0 款工具可更新"));
        QCOMPARE(find(table, "cmd.toggleDev")->title, QStringLiteral("开启开发者模式"));
        QCOMPARE(find(table, "cmd.exportCatalog")->subtitle,
                 QStringLiteral("生成可发布到 orvane.example/catalog.json 的标准清单"));
        // Fennic's two snapshots hold 1,500,000 bytes each, yet the total reads 0: the figure is
        // not summed from the tools' backup lists.
        QCOMPARE(find(table, "cmd.clearBackups")->subtitle, QStringLiteral("当前备份占用 0 字节"));
    }

    void quitAllIsListedWithNothingRunning() {
        StoreFixture f;
        QVERIFY(f.loadTools());
        const auto table = paletteCommands(*f.store, f.panels.get());
        // With no tools, just the six fixed commands remain.
        QCOMPARE(table.size(), std::size_t(6));
        QCOMPARE(find(table, "cmd.quitAll")->subtitle, QStringLiteral("当前有 0 款 Orvane 应用正在运行"));
        // The command stays runnable with a count of 0 and must then terminate nothing.
        find(table, "cmd.quitAll")->run();
        QVERIFY(f.engine->terminated().empty());
    }

    void filter_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all{"cmd.refresh",       "cmd.quitAll",      "cmd.updateAll", "cmd.toggleDev",
                              "cmd.exportCatalog", "cmd.clearBackups", "quit.pintra",   "open.pintra",
                              "build.fennic",      "rollback.fennic",  "open.quill"};
        // An empty query is no filter at all: the whole table comes back in its own order.
        QTest::newRow("empty") << "" << all;
        QTest::newRow("spaces and line breaks") << " \n\t  " << all;
        QTest::newRow("letters ignore case") << "PINTRA" << QStringList{"quit.pintra", "open.pintra"};
        QTest::newRow("trimmed before matching") << "  pintra  " << QStringList{"quit.pintra", "open.pintra"};
        // The title "关闭 Pintra画板 (Pintra)" contains this text, space included, once case is
        // ignored. The open command has no such run of characters.
        QTest::newRow("inner space kept") << "关闭 pintra" << QStringList{"quit.pintra"};
        QTest::newRow("inner space must match") << "关闭pintra" << QStringList{};
        // The titles use the Chinese name 芬尼克. The build command matches through "FennicApp" in
        // its subtitle, while the rollback command has no Latin name in either text.
        QTest::newRow("English name misses build and rollback") << "fennic" << QStringList{"build.fennic"};
        QTest::newRow("project folder name") << "fennicapp" << QStringList{"build.fennic"};
        // The quit-all subtitle ends in "正在运行", so it holds part of this query but not all of it.
        QTest::newRow("subtitle only") << "正在运行的实例" << QStringList{"quit.pintra"};
        // Matches keep table order, so the fixed command precedes the tool's own rollback.
        QTest::newRow("Chinese as typed") << "回滚" << QStringList{"cmd.clearBackups", "rollback.fennic"};
        // The fixed ids all start with this text, so any hit would mean that ids are searched
        // along with titles and subtitles.
        QTest::newRow("ids are not searched") << "cmd." << QStringList{};
        QTest::newRow("nothing") << "zzz" << QStringList{};
    }
    void filter() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        QCOMPARE(ids(filterPaletteCommands(paletteCommands(*f.store, f.panels.get()), query)), expected);
    }

    void returnRunsOnlyTheFirstMatchAfterClosing() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        f.store->setIsCommandPalettePresented(true);
        auto* view = new CommandPaletteView(*f.store, f.panels.get());
        view->setAttribute(Qt::WA_DeleteOnClose);
        // The dialog deletes itself after closing, so it lives on the heap, and this guarded
        // pointer turns null once it is gone.
        QPointer<CommandPaletteView> guard(view);
        bool closedFirst = false;
        // Runs while the dialog finishes. An engine list that is still empty at that moment proves
        // the close came before the command; the flag starts false, so a dialog that never
        // finishes fails too.
        connect(view, &QDialog::finished, this, [&] { closedFirst = f.engine->terminated().empty(); });
        view->show();
        auto* field = view->findChild<QLineEdit*>("paletteSearchField");
        QVERIFY(field);
        // Matches quit.pintra, then open.pintra.
        QTest::keyClicks(field, QStringLiteral("pintra"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(closedFirst);
        // The engine records the tool id, not the bundle id "com.example.pintra".
        QCOMPARE(f.engine->terminated(), (std::vector<std::string>{"pintra"}));
        // Deletion on close is deferred to the event loop, so it is polled for, unlike the
        // command's effect above.
        QTRY_VERIFY(!guard);
        QVERIFY(f.engine->executed().empty());
    }

    void fixedCommandsComeFirst() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        CommandPaletteView view(*f.store, f.panels.get());
        view.show();
        auto* field = view.findChild<QLineEdit*>("paletteSearchField");
        // "构建" is in the developer-mode subtitle before any tool's build title.
        field->setText(QStringLiteral("构建"));
        // Return runs row 0, so checking which id is there explains the result that follows.
        QCOMPARE(view.findChild<QListView*>("paletteList")->model()->index(0, 0).data(PaletteModel::IdRole).toString(),
                 QStringLiteral("cmd.toggleDev"));
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(f.store->preferences().developerModeEnabled);
        QVERIFY(f.engine->executed().empty());
    }

    void returnWithoutMatchKeepsThePaletteOpen() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        CommandPaletteView view(*f.store, f.panels.get());
        view.show();
        auto* field = view.findChild<QLineEdit*>("paletteSearchField");
        QTest::keyClicks(field, QStringLiteral("zzz"));
        QCOMPARE(view.findChild<QListView*>("paletteList")->model()->rowCount(), 0);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(view.isVisible());
        // The result is 0 both for a dialog that has not finished and for a rejected one. The
        // visibility check is what tells them apart.
        QCOMPARE(view.result(), 0);
        QVERIFY(f.engine->executed().empty());
    }

    void escapeClosesAndRunsNothing() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        CommandPaletteView view(*f.store, f.panels.get());
        view.show();
        auto* close = view.findChild<QPushButton*>("paletteCloseButton");
        QCOMPARE(close->text(), QStringLiteral("关闭"));
        // "关闭" must not be a default button, or it would take Return from the field.
        QVERIFY(!close->isDefault());
        // Qt turns autoDefault on for push buttons inside a dialog, so the view has to switch it
        // off itself.
        QVERIFY(!close->autoDefault());
        QTest::keyClick(view.findChild<QLineEdit*>("paletteSearchField"), Qt::Key_Escape);
        QVERIFY(!view.isVisible());
        QCOMPARE(view.result(), int(QDialog::Rejected));
        QVERIFY(f.engine->executed().empty());
        QVERIFY(f.engine->terminated().empty());
    }

    void clickRunsThatRow() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        CommandPaletteView view(*f.store, f.panels.get());
        view.show();
        auto* list = view.findChild<QListView*>("paletteList");
        QTest::keyClicks(view.findChild<QLineEdit*>("paletteSearchField"), QStringLiteral("pintra"));
        QCOMPARE(list->model()->rowCount(), 2);
        const QModelIndex second = list->model()->index(1, 0);
        QCOMPARE(second.data(PaletteModel::IdRole).toString(), QStringLiteral("open.pintra"));
        // Item views take mouse input on their viewport, and visualRect uses the same coordinates.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(second).center());
        QVERIFY(!view.isVisible());
        QVERIFY(f.engine->terminated().empty());  // the first row (quit) did not run
    }

    void clearingBackupsAsksFirst_data() {
        QTest::addColumn<bool>("answer");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void clearingBackupsAsksFirst() {
        QFETCH(bool, answer);
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        // The answer is queued before Return is pressed, so it is ready when the command asks.
        f.panels->confirmAnswers.push_back(answer);
        CommandPaletteView view(*f.store, f.panels.get());
        view.show();
        auto* field = view.findChild<QLineEdit*>("paletteSearchField");
        field->setText(QStringLiteral("清理"));
        QTest::keyClick(field, Qt::Key_Return);
        QTRY_COMPARE(f.panels->questions.size(), std::size_t(1));
        QVERIFY(f.panels->questions.front().text.contains(QStringLiteral("回滚备份")));
        if (answer) {
            QTRY_COMPARE(f.engine->executed().size(), std::size_t(1));
            QCOMPARE(f.engine->executed().front(), ToolAction::clearBackups());
        } else {
            // Nothing signals an action that did not happen, so the event loop runs for a while to
            // let a wrongly queued one show up.
            QTest::qWait(50);
            QVERIFY(f.engine->executed().empty());
        }
    }

    void freshQueryPerShow() {
        StoreFixture f(optionsWith(paletteTools()));
        QVERIFY(f.loadTools());
        QWidget host;
        host.show();
        // The window's own presenter is covered by the main window tests; here,
        // two showings are two dialogs, the second with an empty query.
        auto* first = new CommandPaletteView(*f.store, f.panels.get(), &host);
        first->show();
        QTest::keyClicks(first->findChild<QLineEdit*>("paletteSearchField"), QStringLiteral("pintra"));
        first->reject();
        // Rejecting hides this dialog without deleting it, and its parent would otherwise keep it
        // until the end of the test.
        delete first;
        CommandPaletteView second(*f.store, f.panels.get(), &host);
        second.show();
        QCOMPARE(second.findChild<QLineEdit*>("paletteSearchField")->text(), QString());
        // Six fixed commands plus two for Pintra, two for Fennic and one for Quill: an unfiltered
        // table.
        QCOMPARE(second.findChild<QListView*>("paletteList")->model()->rowCount(), 11);
        QCOMPARE(second.size(), QSize(560, 380));
        QCOMPARE(second.findChild<QLineEdit*>("paletteSearchField")->placeholderText(),
                 QStringLiteral("输入命令或工具名称（如：构建 Pintra画板、更新全部）…"));
    }
};

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(CommandPaletteTest)
#include "command_palette_test.moc"
