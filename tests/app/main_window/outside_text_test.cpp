#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTest>

#include "app/command_palette/palette_commands.hpp"
#include "app/components/status_pill.hpp"
#include "app/components/tool_builders.hpp"
#include "app/main_window/main_split_view.hpp"
#include "app/main_window/tool_detail_view.hpp"
#include "app/main_window/tool_list_pane.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::fixtures;
using orvane::testing::StoreFixture;

namespace {

const QString kOverride = QString(QChar(0x202E));
const QString kEscape = QString(QChar(0x1B));

// Names, a version, a path, a branch, a commit and a backup that carry a
// right-to-left override and an escape.
ManagedTool hostileTool() {
    ManagedTool t = catalogTool("evil", "abc\u202Eevil.exe", "Evil\x1B[2JName");
    t.manifest->tagline.zhHans = "tag\u202Eline";
    t.manifest->channels["stable"] = release("9.9");
    t.installed = installedApp(t.bundleId, "1.0\x1B[31m", true, 77);
    t.installed->bundleURL = "/Applications/abc\u202Eppa.exe.app";
    t.installed->signingAuthority = "Developer ID Application: \u202Eliam";
    t.localProject = project("Evil\x1B Folder", "feat/\u202Eniam", 2);
    t.localProject->gitLastCommit = "abc123 \x1B]0;title\x07";
    RollbackSnapshot s;
    s.id = "s1";
    s.bundleId = t.bundleId;
    s.version = "0.9\u202E";
    s.sourceLabel = "备份\x1B";
    t.backups = {s};
    return t;
}

// Every text a widget of `root` shows or offers as a tooltip.
QStringList shownTexts(QWidget* root) {
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) out << b->text();
        if (auto* p = qobject_cast<StatusPill*>(w)) out << p->text();
        out << w->toolTip();
    }
    return out;
}

bool anyRaw(const QStringList& texts) {
    for (const QString& t : texts)
        if (t.contains(kOverride) || t.contains(kEscape)) return true;
    return false;
}

}  // namespace

class OutsideTextTest : public QObject {
    Q_OBJECT

private slots:
    void controlsShowAsEscapesInEveryView() {
        StoreFixture::Options o;
        o.tools = {hostileTool()};
        o.preferences.developerModeEnabled = true;
        StoreFixture f(o);
        QVERIFY(f.loadTools());
        f.store->setSelectedToolId(std::string("evil"));
        MainWindow window(*f.store, f.panels.get());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The list row.
        const QModelIndex row = window.splitView()->toolList()->listView()->model()->index(0, 0);
        QCOMPARE(row.data(ToolListModel::NameZhRole).toString(), QStringLiteral("abc\\u202Eevil.exe"));
        QCOMPARE(row.data(ToolListModel::NameEnRole).toString(), QStringLiteral("Evil\\x1B[2JName"));
        QCOMPARE(row.data(ToolListModel::StateItemsRole).toStringList().front(), QStringLiteral("v1.0\\x1B[31m"));

        // The detail page.
        ToolDetailView* detail = window.splitView()->detail();
        QVERIFY(detail);
        QCOMPARE(detail->findChild<QLabel*>("detailNameZh")->property("fullText").toString(),
                 QStringLiteral("abc\\u202Eevil.exe"));
        QCOMPARE(detail->findChild<QLineEdit*>("installPath")->text(),
                 QStringLiteral("/Applications/abc\\u202Eppa.exe.app"));
        QCOMPARE(detail->findChild<QWidget*>("quitButton")->property("helpText").toString(),
                 QStringLiteral("关闭正在运行的 abc\\u202Eevil.exe"));
        QCOMPARE(detail->findChild<QLabel*>("lastCommit")->property("fullText").toString(),
                 QStringLiteral("abc123 \\x1B]0;title\\x07"));
        const QStringList texts = shownTexts(detail);
        QVERIFY(!texts.isEmpty());
        QVERIFY(!anyRaw(texts));

        // The palette's commands.
        QStringList palette;
        for (const PaletteCommand& c : paletteCommands(*f.store, nullptr)) palette << c.title << c.subtitle;
        QVERIFY(palette.contains(QStringLiteral("打开 abc\\u202Eevil.exe (Evil\\x1B[2JName)")));
        QVERIFY(palette.contains(QStringLiteral("启动已安装版本 v1.0\\x1B[31m")));
        QVERIFY(palette.contains(QStringLiteral("编译 Evil\\x1B Folder 并原子替换 /Applications")));
        QVERIFY(palette.contains(QStringLiteral("回滚 abc\\u202Eevil.exe 至 v0.9\\u202E")));
        QVERIFY(!anyRaw(palette));
    }

    void bannerShowsReceiptTextVisibly() {
        StoreFixture f;
        MainWindow window(*f.store, f.panels.get());
        window.show();
        f.store->showBanner(QStringLiteral("构建失败：\x1B[31merror\u202E\n第二行"), true);
        auto* text = window.findChild<QLabel*>("bannerText");
        QVERIFY(text);
        QCOMPARE(text->text(), QStringLiteral("构建失败：\\x1B[31merror\\u202E\n第二行"));
    }
};

QTEST_MAIN(OutsideTextTest)
#include "outside_text_test.moc"
