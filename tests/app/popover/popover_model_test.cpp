// The popover's grouping, row state and menu descriptors, without widgets.

#include "app/popover/popover_model.hpp"

#include <QTest>

#include "tool_fixtures.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::app::testing;

// Checks the popover's model functions by flattening their results to short strings or plain
// values and comparing those with the expected ones. The two describe() overloads print sections
// and menu trees on one line, so a single table row can pin order, dividers and nesting at once.
// Small builders make tools in a known state: updatable, running, idle or absent. Most tests read
// their cases from a table filled by a matching _data slot, and the metatype declarations let
// tools and vectors of tools be columns there. No state is shared between tests.
Q_DECLARE_METATYPE(orvane::ManagedTool)
Q_DECLARE_METATYPE(std::vector<orvane::ManagedTool>)

namespace {

// "title:id,id / title:id" for a set of sections.
QString describe(const std::vector<PopoverSection>& sections) {
    // No sections give an empty string, while a section without tools still prints "title:", so an
    // empty group that should have been dropped shows up as a difference.
    QStringList parts;
    for (const auto& section : sections) {
        QStringList ids;
        for (const auto& tool : section.tools) ids << QString::fromStdString(tool.id);
        parts << QString::fromStdString(section.title) + ":" + ids.join(",");
    }
    return parts.join(" / ");
}

// Top-level titles, "|" for a divider, "[title: children]" for a submenu,
// "!" after a destructive item and "✓" after a marked one.
QString describe(const std::vector<MenuEntry>& entries) {
    QStringList parts;
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::separator:
                parts << "|";
                break;
            case MenuEntry::Kind::submenu:
                // Children go through this same function, so checks, destructive marks and
                // dividers inside a submenu are printed too. Flags on the submenu entry itself are
                // not.
                parts << "[" + QString::fromStdString(entry.title) + ": " + describe(entry.children) + "]";
                break;
            case MenuEntry::Kind::action:
                parts << QString::fromStdString(entry.title) + (entry.destructive ? "!" : "") +
                             (entry.checked ? "✓" : "");
                break;
        }
    }
    return parts.join(" ; ");
}

// The catalog offers 2.0.0 over an installed 1.0.0, which is what makes an update. The other
// builders leave the catalog version at the fixture's default, which the state line test shows as
// v1.0.0, so their tools have nothing newer to offer.
ManagedTool updatable(const std::string& id, bool running) {
    return withInstalled(catalogTool(id, id + "中", id, "2.0.0"), "1.0.0", running);
}
ManagedTool runningTool(const std::string& id) { return withInstalled(catalogTool(id, id + "中", id), "1.0.0", true); }
ManagedTool idleTool(const std::string& id) { return withInstalled(catalogTool(id, id + "中", id), "1.0.0"); }
ManagedTool absentTool(const std::string& id) { return catalogTool(id, id + "中", id); }

}  // namespace

// Qt Test runs the private slots in declaration order. A slot whose name ends in _data is not a
// test: it fills the table for its namesake, which then runs once per row. QFETCH must repeat the
// column's name and exact type.
class PopoverModelTest : public QObject {
    Q_OBJECT

private slots:
    void groups_data() {
        QTest::addColumn<std::vector<ManagedTool>>("tools");
        QTest::addColumn<bool>("workspaceTab");
        QTest::addColumn<QString>("expected");

        // This tool qualifies as running and as updatable, and the update wins. There is then no
        // running group, so the idle group keeps its standalone title 已安装 although a running tool
        // is listed above it.
        QTest::newRow("running with update listed once, under updates")
            << std::vector<ManagedTool>{updatable("u", true), idleTool("i")} << false << "可更新:u / 已安装:i";
        QTest::newRow("idle group is 未运行 beside a running group")
            << std::vector<ManagedTool>{idleTool("i"), runningTool("r")} << false << "运行中:r / 未运行:i";
        // Groups come in a fixed order whatever the input, but tools keep their input order inside
        // a group. a2 stays ahead of a1, so a sort by id would fail here.
        QTest::newRow("order kept inside groups, all four present")
            << std::vector<ManagedTool>{absentTool("a2"), runningTool("r"), updatable("u", false),
                                        idleTool("i"),    absentTool("a1"), updatable("u2", true)}
            << false << "可更新:u,u2 / 运行中:r / 未运行:i / 可发现与本地源码:a2,a1";
        // The tab flag changes the title of the fourth group only. An installed tool that also has
        // a project stays with the installed ones and is not listed a second time.
        QTest::newRow("fourth title in the workspace tab")
            << std::vector<ManagedTool>{projectOnly("p", "Proj"), withProject(idleTool("i"))} << true
            << "已安装:i / 未安装的本地项目:p";
        QTest::newRow("nothing listed") << std::vector<ManagedTool>{} << false << "";
    }
    void groups() {
        QFETCH(std::vector<ManagedTool>, tools);
        QFETCH(bool, workspaceTab);
        QFETCH(QString, expected);
        const auto sections = groupPopoverTools(tools, workspaceTab);
        QCOMPARE(describe(sections), expected);
        for (const auto& section : sections) {
            // Both flags belong to the running group alone, even when the updates group holds
            // running tools, as in the first row of the table.
            QCOMPARE(section.inRunningGroup, section.kind == PopoverGroupKind::running);
            QCOMPARE(section.hasQuitAll(), section.kind == PopoverGroupKind::running);
        }
    }

    void groupPrefixesAndDots() {
        // One tool per group, so indexes 0 to 3 are updates, running, idle and the rest.
        const auto sections =
            groupPopoverTools({updatable("u", false), runningTool("r"), idleTool("i"), absentTool("a")}, false);
        // A failed QCOMPARE returns from the test, so the indexing below is reached only with four
        // sections.
        QCOMPARE(sections.size(), std::size_t(4));
        // The prefix is part of the row's identity, so a tool that moves to another group gets
        // another identity there.
        QCOMPARE(rowIdentity(sections[0].idPrefix, "u"), std::string("update-u"));
        QCOMPARE(rowIdentity(sections[1].idPrefix, "r"), std::string("running-r"));
        QCOMPARE(rowIdentity(sections[2].idPrefix, "i"), std::string("idle-i"));
        QCOMPARE(rowIdentity(sections[3].idPrefix, "a"), std::string("other-a"));
        QVERIFY(sections[0].dot == GroupDot::accent);
        QVERIFY(sections[1].dot == GroupDot::green);
        QVERIFY(sections[2].dot == GroupDot::none && sections[3].dot == GroupDot::none);
    }

    void emptyState_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("title");
        QTest::newRow("no search") << ""
                                   << "暂无工具";
        // The search text is not trimmed: three spaces are a query that matched nothing, not an
        // empty search.
        QTest::newRow("spaces only count as typed") << "   "
                                                    << "未找到匹配工具";
        QTest::newRow("a query") << "zzz"
                                 << "未找到匹配工具";
    }
    void emptyState() {
        QFETCH(QString, search);
        QFETCH(QString, title);
        const auto texts = popoverEmptyState(search.toStdString());
        QCOMPARE(QString::fromStdString(texts.title), title);
        // The description follows from whether the search is empty, so the table needs no column
        // for it.
        QCOMPARE(QString::fromStdString(texts.description), search.isEmpty()
                                                                ? QString("请检查软件源或开启开发者模式扫描本地项目")
                                                                : QString("换一个中文名或英文关键词试试"));
    }

    void capsulesAndCounts() {
        ToolTaskProgress progress{"x", "画板", TaskPhase::downloading, std::nullopt, "正在下载", {}};
        // Without a fraction the ring of this downloading task falls back to 0.3 instead of
        // standing empty.
        QCOMPARE(capsuleRingValue(progress), 0.3);
        QCOMPARE(capsuleTitle(progress),
                 std::string("画板 · ") + std::string(TaskPhase(TaskPhase::downloading).rawValue()));
        progress.fraction = 0.75;
        QCOMPARE(capsuleRingValue(progress), 0.75);
        // Zero is a known fraction and must not be taken for a missing one: the ring shows 0.0
        // here, not the 0.3 fallback.
        progress.fraction = 0.0;
        QCOMPARE(capsuleRingValue(progress), 0.0);
        // Counts are printed in full, with no cap and no thousands separator.
        QCOMPARE(updateAllTitle(12), std::string("全部更新 (12)"));
        QCOMPARE(runningPillText(1000), std::string("运行中 1000"));
    }

    void runningTaskLookup() {
        const ManagedTool tool = idleTool("snap");
        std::map<std::string, ToolTaskProgress> tasks;
        QVERIFY(runningTaskFor(tool, tasks) == nullptr);
        // A task may be filed under the bundle id instead of the tool id, and the lookup has to
        // find it there too.
        tasks[tool.bundleId] = ToolTaskProgress{tool.bundleId, "snap", TaskPhase::rollingBack, {}, "", {}};
        QVERIFY(runningTaskFor(tool, tasks) != nullptr);
        // With entries under both keys the tool id wins: the result is the installing task, not
        // the rollback.
        tasks[tool.id] = ToolTaskProgress{tool.id, "snap", TaskPhase::installing, {}, "", {}};
        QCOMPARE(runningTaskFor(tool, tasks)->toolId, tool.id);
    }

    void stateLine_data() {
        QTest::addColumn<ManagedTool>("tool");
        QTest::addColumn<bool>("inRunningGroup");
        QTest::addColumn<QString>("countdown");
        QTest::addColumn<QString>("expected");

        // The group heading says nothing about running here, so the row needs its own pill. In the
        // running group the heading already says it and the pill is left out.
        QTest::newRow("running with update, outside the running group") << updatable("u", true) << false << ""
                                                                        << "v1.0.0 [运行中] [→ v2.0.0]";
        QTest::newRow("running in its own group repeats no pill") << runningTool("r") << true << "还剩 12 分钟"
                                                                  << "v1.0.0 · 还剩 12 分钟";
        QTest::newRow("idle with a countdown") << idleTool("i") << false << "5 分钟后退出"
                                               << "v1.0.0 · 5 分钟后退出";
        QTest::newRow("release without a download still reads 可装")
            << catalogTool("n", "无", "None", "3.1", false) << false << ""
            << "可装 v3.1";
        // Two defaults at once: a missing branch reads main, and a change count of 0 gives no pill
        // rather than "0 改动".
        QTest::newRow("project without a branch reads main, clean has no pill")
            << projectOnly("p", "Proj", std::nullopt, 0) << false << ""
            << "源码 · main";
        QTest::newRow("project with branch and changes") << projectOnly("p", "Proj", "feature/x", 3) << false << ""
                                                         << "源码 · feature/x [3 改动]";
        // No catalog entry, install or project is set, so the line falls through to the tagline,
        // which for this tool is its bundle id.
        ManagedTool bare;
        bare.id = "bare";
        bare.bundleId = "com.example.bare";
        QTest::newRow("nothing else: the tagline") << bare << false << ""
                                                   << "com.example.bare";
        QTest::newRow("countdown only on installed rows") << absentTool("a") << false << "1 分钟"
                                                          << "可装 v1.0.0";
    }
    void stateLine() {
        QFETCH(ManagedTool, tool);
        QFETCH(bool, inRunningGroup);
        QFETCH(QString, countdown);
        QFETCH(QString, expected);
        std::optional<std::string> text;
        // An empty column stands for no countdown, which the function takes as a null optional and
        // not as an empty string.
        if (!countdown.isEmpty()) text = countdown.toStdString();
        const auto line = rowStateLine(tool, inRunningGroup, text);
        QString got = QString::fromStdString(line.leading);
        if (line.runningPill) got += " [运行中]";
        // The countdown arrives with its "· " already in front, so only a space is added: "v1.0.0"
        // and "· 5 分钟后退出" give "v1.0.0 · 5 分钟后退出".
        if (line.countdown) got += " " + QString::fromStdString(*line.countdown);
        if (line.updatePill) got += " [" + QString::fromStdString(*line.updatePill) + "]";
        if (line.changesPill) got += " [" + QString::fromStdString(*line.changesPill) + "]";
        QCOMPARE(got, expected);
    }

    void names() {
        // Names that differ only in case count as the same, so "ALPHA" under "Alpha" would repeat
        // it and is dropped.
        QVERIFY(!secondaryName(catalogTool("a", "Alpha", "ALPHA")).has_value());
        QCOMPARE(secondaryName(catalogTool("a", "阿尔法", "Alpha")).value_or(""), std::string("Alpha"));
    }

    void primaryControlPrecedence_data() {
        QTest::addColumn<ManagedTool>("tool");
        // The enum travels as an int, so it needs no metatype of its own and a failure prints both
        // values.
        QTest::addColumn<int>("control");
        QTest::newRow("update outranks running") << updatable("u", true) << int(PrimaryControl::update);
        QTest::newRow("running") << runningTool("r") << int(PrimaryControl::quitAndSwitch);
        // Being installed outranks having a project, so the control opens the tool instead of
        // building it. Further down, a download outranks a project in the same way, and a build is
        // offered only when neither applies.
        QTest::newRow("installed, with a project") << withProject(idleTool("i")) << int(PrimaryControl::open);
        QTest::newRow("remote install before a build") << withProject(absentTool("a")) << int(PrimaryControl::install);
        QTest::newRow("no download but a project")
            << withProject(catalogTool("b", "乙", "B", "1.0", false)) << int(PrimaryControl::build);
        QTest::newRow("nothing possible") << catalogTool("n", "无", "N", "1.0", false) << int(PrimaryControl::none);
    }
    void primaryControlPrecedence() {
        QFETCH(ManagedTool, tool);
        QFETCH(int, control);
        QCOMPARE(int(primaryControl(tool)), control);
    }

    void doubleClick() {
        QVERIFY(doubleClickCommand(runningTool("r"))->kind == RowCommand::Kind::open);
        QVERIFY(doubleClickCommand(projectOnly("p", "P"))->kind == RowCommand::Kind::devBuild);
        // A tool that could be installed still gives no command, so a double click never starts a
        // download.
        QVERIFY(!doubleClickCommand(absentTool("a")).has_value());
    }

    void menuPresence_data() {
        QTest::addColumn<ManagedTool>("tool");
        QTest::addColumn<QString>("expected");
        // The submenu as default preferences give it: the global setting is off and the tool has
        // no entry, so the first item carries the mark.
        const QString idle =
            "[闲置自动退出: 跟随全局（未开启）✓ ; | ; 15 分钟不用自动退出 ; 30 分钟不用自动退出 ; "
            "60 分钟不用自动退出 ; | ; 永不自动退出]";

        // With no leading group there is no leading divider either; a divider appears only between
        // groups that have entries.
        QTest::newRow("not installed, nothing else")
            << catalogTool("n", "无", "N", "1.0", false) << "置顶显示 ; 在主窗口查看详情";
        QTest::newRow("not installed, installable") << absentTool("a") << "安装 ; | ; 置顶显示 ; 在主窗口查看详情";
        QTest::newRow("installed idle")
            << idleTool("i")
            << "打开 i中 ; | ; " + idle +
                   " ; | ; 置顶显示 ; 在主窗口查看详情 ; 在访达中显示 .app ; | ; 移至废纸篓卸载!";
        // Running adds the three quit and restart items after 打开, and the update joins the idle
        // submenu's group without a divider of its own.
        QTest::newRow("running with update")
            << updatable("u", true)
            << "打开 u中 ; 关闭应用 ; 重启应用 ; 强制退出! ; | ; " + idle +
                   " ; 更新至最新版 ; | ; 置顶显示 ; 在主窗口查看详情 ; 在访达中显示 .app ; | ; 移至废纸篓卸载!";
        ManagedTool pinnedProject = projectOnly("p", "Proj");
        pinnedProject.isPinned = true;
        QTest::newRow("pinned project")
            << pinnedProject
            << "本地构建并原地安装 ; 在访达中显示源码 ; 在终端中打开源码 ; | ; 取消置顶 ; 在主窗口查看详情";
        // Rolling back needs a backup, not an installed copy, so the submenu is offered on an
        // absent tool.
        QTest::newRow("backups on an absent tool")
            << withBackup(absentTool("b"), "s1", "0.9", "更新前自动备份")
            << "安装 ; | ; [回滚至历史版本: v0.9（更新前自动备份）] ; | ; 置顶显示 ; 在主窗口查看详情";
    }
    void menuPresence() {
        QFETCH(ManagedTool, tool);
        QFETCH(QString, expected);
        QCOMPARE(describe(rowMenuEntries(tool, AppPreferences::defaults())), expected);
    }

    void idleSubmenuMarks_data() {
        QTest::addColumn<bool>("globalOn");
        QTest::addColumn<int>("override");  // -1000: no entry
        QTest::addColumn<QString>("expected");
        const QString on = "跟随全局（45 分钟）";
        const QString off = "跟随全局（未开启）";
        auto row = [](const QString& follow, const char* marks) {
            // marks: which of follow, 15, 30, 60, never carry the check mark
            QStringList titles{
                follow, "|", "15 分钟不用自动退出", "30 分钟不用自动退出", "60 分钟不用自动退出", "|", "永不自动退出"};
            // Maps the five mark positions to indexes in titles, stepping over the dividers at 1
            // and 5. ".x..." has its x at position 1, which maps to index 2, the 15 minute item.
            const int map[] = {0, 2, 3, 4, 6};
            for (int i = 0; i < 5; ++i)
                if (marks[i] == 'x') titles[map[i]] += "✓";
            return titles.join(" ; ");
        };
        QTest::newRow("on, no entry") << true << -1000 << row(on, "x....");
        QTest::newRow("off, no entry") << false << -1000 << row(off, "x....");
        // A tool's own entry is marked even while the global switch is off.
        QTest::newRow("off, 15 still marked") << false << 15 << row(off, ".x...");
        QTest::newRow("on, 0 is never") << true << 0 << row(on, "....x");
        QTest::newRow("on, -1 is never too") << true << -1 << row(on, "....x");
        // 45 equals the global minutes, but an explicit entry is not the same as following. The
        // menu has no item for 45, so nothing is marked.
        QTest::newRow("on, 45 marks nothing") << true << 45 << row(on, ".....");
    }
    void idleSubmenuMarks() {
        QFETCH(bool, globalOn);
        QFETCH(int, override);
        QFETCH(QString, expected);
        AppPreferences preferences;
        preferences.idleAutoQuitEnabled = globalOn;
        preferences.idleAutoQuitDefaultMinutes = 45;
        const ManagedTool tool = idleTool("i");
        // The sentinel lies far from 0 and -1 because both of those are real entries tested above.
        if (override != -1000) preferences.toolIdleAutoQuitMinutes[tool.id] = override;
        // A differently cased key is another tool's entry.
        preferences.toolIdleAutoQuitMinutes["I"] = 30;
        const auto entries = idleAutoQuitSubmenu(tool, preferences);
        QCOMPARE(describe(entries), expected);
        // Following the global setting is a command without minutes, while never is one with 0.
        // The two must stay distinct, and value_or(-1) turns missing minutes into a failure below.
        QVERIFY(!entries.front().command->idleMinutes.has_value());
        QCOMPARE(entries.back().command->idleMinutes.value_or(-1), std::int64_t(0));
        QCOMPARE(entries[3].command->idleMinutes.value_or(-1), std::int64_t(30));
    }

    void rollbackEntries() {
        // The inner call runs first, so "new" is added before "old" and is expected first in the
        // submenu.
        ManagedTool tool =
            withBackup(withBackup(idleTool("r"), "new", "1.2", "更新前自动备份"), "old", "1.1", "回滚前");
        const auto entries = rowMenuEntries(tool, AppPreferences::defaults());
        // Found by title because its index shifts with the entries and dividers that the tool's
        // state puts before it.
        auto it = std::find_if(entries.begin(), entries.end(),
                               [](const MenuEntry& e) { return e.title == "回滚至历史版本"; });
        QVERIFY(it != entries.end());
        QCOMPARE(it->children.size(), std::size_t(2));
        QCOMPARE(it->children[0].title, std::string("v1.2（更新前自动备份）"));
        // The title shows only version and reason, so the snapshot id in the command is what tells
        // the backups apart.
        QCOMPARE(it->children[0].command->snapshotId, std::string("new"));
        QCOMPARE(it->children[1].title, std::string("v1.1（回滚前）"));
        QCOMPARE(it->children[1].command->snapshotId, std::string("old"));
        // Every command carries its own copy of the tool.
        QCOMPARE(it->children[1].command->tool, tool);
    }
};

// Starts a QCoreApplication without a GUI, so nothing in this test may create a widget.
QTEST_GUILESS_MAIN(PopoverModelTest)
#include "popover_model_test.moc"
