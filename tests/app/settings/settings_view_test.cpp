// The settings window over a store with the fake engine: what a user change
// saves and starts, what showing and outside changes must not, conditional
// rows, options not offered, the stepper, backups, sources and roots.

#include "app/settings/settings_view.hpp"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <nlohmann/json.hpp>

#include "app/app/tools_hub_store.hpp"
#include "app/components/one_line_label.hpp"
#include "app/settings/settings_form.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {
// Compared as text: Qt's comparison cannot take JSON values.
QString js(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

// Keys of a newer version or a user's own, at the top and in a source.
const char* const kFileWithUnknownKeys =
    R"({"schemaVersion": 3, "futureKey": {"a": [1, "x", null]}, "mine": "留着", "sources": [)"
    R"({"id": "team", "name": "团队源", "urlString": "https://example.com/t.json", "isEnabled": true,)"
    R"( "isBuiltIn": false, "mirror": "https://example.org/t.json"}]})";
}  // namespace

class SettingsViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StoreFixture> fixture_;
    // Declared after the fixture so that it is destroyed first: the view works on the fixture's
    // store.
    std::unique_ptr<SettingsView> view_;

    // Valid once makeView has run; before that there is no fixture behind it.
    ToolsHubStore& store() { return *fixture_->store; }
    // Builds a fresh fixture and a shown window over it. The preferences go in through the
    // fixture's options and not through the window, so the count of saves starts at zero and a
    // save made by opening would be noticed.
    void makeView(const AppPreferences& preferences = AppPreferences::defaults()) {
        StoreFixture::Options options;
        options.preferences = preferences;
        fixture_ = std::make_unique<StoreFixture>(options);
        // The view takes its time from the fixture's clock, which the tests move by hand.
        view_ = std::make_unique<SettingsView>(store(), [clock = fixture_->clock] { return clock->now(); });
        view_->show();
        // Every tick below is a new time.
        fixture_->clock->advance(std::chrono::seconds(1));
    }
    // Finds a control by type and object name. A missing one ends the whole run through qFatal, so
    // callers use the result without a null check.
    template <class T = QWidget>
    T* child(const char* name) {
        T* found = view_->findChild<T*>(QString::fromLatin1(name));
        if (found == nullptr) qFatal("no child %s", name);
        return found;
    }
    // The number of saves the engine has recorded since makeView.
    std::size_t saves() const { return fixture_->engine->saved().size(); }
    // Asks for visibility relative to the window. A widget on a tab that is not current counts as
    // hidden, because its page is, so tests of the second and third tab switch to it first.
    bool shown(QWidget* widget) { return widget->isVisibleTo(view_.get()); }
    // The visible widgets of that name, in the order findChildren gives them; the tests use the
    // position to match a row to its element in the preferences.
    QList<QWidget*> rows(const char* name) {
        QList<QWidget*> visible;
        for (QWidget* w : view_->findChildren<QWidget*>(QString::fromLatin1(name)))
            if (w->isVisibleTo(view_.get())) visible << w;
        return visible;
    }

private slots:
    // Called by Qt Test after each test function and each data row. The view goes first, while the
    // store it uses still exists, and the fixture last.
    void cleanup() {
        view_.reset();
        // Widgets handed to deleteLater wait for an event loop that may not run again here, so
        // their deletion is forced before the fixture goes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        fixture_.reset();
    }

    void openingAndOutsideChangesSaveNothing() {
        makeView();
        QCOMPARE(view_->tabs()->count(), 3);
        QCOMPARE(view_->tabs()->tabText(0), QString("通用"));
        QCOMPARE(view_->tabs()->tabText(1), QString("软件源"));
        QCOMPARE(view_->tabs()->tabText(2), QString("开发者"));
        QCOMPARE(view_->tabs()->size(), QSize(560, 540));
        QSignalSpy scheduler(&store(), &ToolsHubStore::updateSchedulerTaskChanged);
        // Stands for a change made outside the window: it reaches the store directly, and the
        // controls have to follow it. Setting a control from the store must not be taken for a
        // user's change, or it would save again.
        AppPreferences changed = store().preferences();
        changed.autoCheckUpdates = false;
        changed.checkIntervalHours = 6;
        changed.idleAutoQuitEnabled = true;
        changed.maxBackupsPerTool = 7;
        changed.developerModeEnabled = true;
        store().setPreferences(changed);
        // Covers both opening the window and the outside change, since nothing has been counted
        // off in between.
        QCOMPARE(saves(), std::size_t(0));
        QCOMPARE(scheduler.count(), 0);
        QVERIFY(!child<QAbstractButton>("autoCheckUpdates")->isChecked());
        // The interval picker depends on automatic checks, which the change switched off.
        QVERIFY(!shown(child("checkInterval")));
        QVERIFY(child<QAbstractButton>("developerMode")->isChecked());
        QCOMPARE(child<QLabel>("backupsStepperLabel")->text(), QString("每款工具保留历史回滚版本：7 个"));
    }

    // Each row names a control, how to operate it and what it starts besides saving: "scheduler"
    // for the update timer, "tick" for the idle clock, empty for neither.
    void userChanges_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("option");  // -1: click the switch
        QTest::addColumn<QString>("followUp");
        QTest::newRow("update checks") << "autoCheckUpdates" << -1 << "scheduler";
        QTest::newRow("interval") << "checkInterval" << 3 << "scheduler";
        QTest::newRow("notifications") << "notifyOnUpdates" << -1 << "";
        QTest::newRow("silent updates") << "autoUpdateIdleTools" << -1 << "";
        QTest::newRow("idle switch") << "idleAutoQuitEnabled" << -1 << "tick";
        QTest::newRow("idle duration") << "idleDuration" << 4 << "tick";
        QTest::newRow("user folder") << "preferUserApplications" << -1 << "";
        QTest::newRow("release fallback") << "releaseFallback" << -1 << "";
    }
    void userChanges() {
        QFETCH(QString, control);
        QFETCH(int, option);
        QFETCH(QString, followUp);
        AppPreferences preferences = AppPreferences::defaults();
        // With this preset the row "idle switch" clicks the switch from on to off, and a tick is
        // expected for that direction too.
        preferences.idleAutoQuitEnabled = true;  // shows the duration picker
        makeView(preferences);
        QSignalSpy scheduler(&store(), &ToolsHubStore::updateSchedulerTaskChanged);
        QSignalSpy tick(&store(), &ToolsHubStore::idleClockTickChanged);
        const AppPreferences before = store().preferences();

        if (option < 0) {
            child<QAbstractButton>(control.toLatin1().constData())->click();
        } else {
            auto* combo = child<QComboBox>(control.toLatin1().constData());
            QVERIFY(shown(combo));
            // Qt emits activated just for a user's choice, while setting the index in code does
            // not. Emitting it by hand passes the option's index without opening the list.
            emit combo->activated(option);  // what choosing an option in the list emits
        }
        // One user change is one save, and what was saved is what the store now holds.
        QCOMPARE(saves(), std::size_t(1));
        QCOMPARE(fixture_->engine->saved()[0], store().preferences());
        QVERIFY(store().preferences() != before);
        // The scheduler signal is checked for having come or not, since its number is left open;
        // the tick has to come exactly once or not at all.
        QCOMPARE(scheduler.count() > 0, followUp == "scheduler");
        QCOMPARE(tick.count(), followUp == "tick" ? 1 : 0);
        // Ties table positions to stored values: option 3 of the intervals is 12 hours, option 4
        // of the durations is 120 minutes.
        if (control == "checkInterval") QCOMPARE(store().preferences().checkIntervalHours, std::int64_t(12));
        if (control == "idleDuration") QCOMPARE(store().preferences().idleAutoQuitDefaultMinutes, std::int64_t(120));
    }

    // A save that fails must not hold back the rest: the idle clock still ticks once, the store
    // keeps the new value and a banner reports the error.
    void failedSaveStillRunsTheFollowUp() {
        makeView();
        fixture_->engine->setSaveError("磁盘已满");
        QSignalSpy tick(&store(), &ToolsHubStore::idleClockTickChanged);
        child<QAbstractButton>("idleAutoQuitEnabled")->click();
        QCOMPARE(tick.count(), 1);
        QVERIFY(store().preferences().idleAutoQuitEnabled);
        QVERIFY(store().bannerMessage().value_or("").startsWith("保存配置失败："));
    }

    // Switching a feature off hides its picker but leaves the stored value alone, so the picker
    // comes back with the same choice. The same pointer is used throughout, which also requires
    // that the picker is hidden and not rebuilt.
    void conditionalRowsKeepTheirValue() {
        makeView();
        auto* interval = child<QComboBox>("checkInterval");
        QVERIFY(shown(interval));
        QCOMPARE(interval->currentText(), QString("每 2 小时"));
        QVERIFY(!shown(child("idleDuration")));
        child<QAbstractButton>("autoCheckUpdates")->click();
        QVERIFY(!shown(interval));
        child<QAbstractButton>("autoCheckUpdates")->click();
        QVERIFY(shown(interval));
        QCOMPARE(interval->currentText(), QString("每 2 小时"));
        child<QAbstractButton>("idleAutoQuitEnabled")->click();
        // Idle quitting is off by default, so this row was hidden until the click; it appears with
        // the default of 30 minutes.
        QCOMPARE(child<QComboBox>("idleDuration")->currentText(), QString("30 分钟（推荐）"));
    }

    // Values such as 3 hours or 45 minutes can be stored although the lists do not offer them. The
    // pickers then show no selection, and opening the window neither saves nor replaces the value
    // with a nearby option.
    void optionsNotOfferedSelectNothing() {
        AppPreferences preferences = AppPreferences::defaults();
        preferences.checkIntervalHours = 3;
        preferences.idleAutoQuitEnabled = true;
        preferences.idleAutoQuitDefaultMinutes = 45;
        makeView(preferences);
        QCOMPARE(child<QComboBox>("checkInterval")->currentIndex(), -1);
        QCOMPARE(child<QComboBox>("idleDuration")->currentIndex(), -1);
        QCOMPARE(saves(), std::size_t(0));
        QCOMPARE(store().preferences().checkIntervalHours, std::int64_t(3));
    }

    // The buttons are enabled by whether a step exists: at 10 there is none up, at 1 none down. A
    // stored 25 can go down, and one click lands on 10 and not on 24.
    void stepper_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<bool>("downEnabled");
        QTest::addColumn<bool>("upEnabled");
        QTest::addColumn<qint64>("afterDown");  // -1: no click
        QTest::newRow("top") << qint64(10) << true << false << qint64(9);
        QTest::newRow("bottom") << qint64(1) << false << true << qint64(-1);
        QTest::newRow("hand-edited above") << qint64(25) << true << false << qint64(10);
    }
    void stepper() {
        QFETCH(qint64, stored);
        QFETCH(bool, downEnabled);
        QFETCH(bool, upEnabled);
        QFETCH(qint64, afterDown);
        AppPreferences preferences = AppPreferences::defaults();
        preferences.maxBackupsPerTool = stored;
        makeView(preferences);
        QCOMPARE(child<QLabel>("backupsStepperLabel")->text(), QString("每款工具保留历史回滚版本：%1 个").arg(stored));
        QCOMPARE(child<QToolButton>("backupsStepperDown")->isEnabled(), downEnabled);
        QCOMPARE(child<QToolButton>("backupsStepperUp")->isEnabled(), upEnabled);
        // Checked before the click, so that showing an out-of-range number is known not to save a
        // corrected one.
        QCOMPARE(saves(), std::size_t(0));
        if (afterDown < 0) return;
        child<QToolButton>("backupsStepperDown")->click();
        QCOMPARE(store().preferences().maxBackupsPerTool, std::int64_t(afterDown));
        QCOMPARE(saves(), std::size_t(1));
    }

    // The button follows the total: disabled at 0 bytes, enabled once there is something to clear.
    // Sizes use decimal units, so 1'500'000 bytes read as 1.5 MB.
    void clearingBackups() {
        makeView();
        auto* clear = child<QPushButton>("clearBackups");
        QVERIFY(!clear->isEnabled());
        QCOMPARE(child<QLabel>("backupTotalSize")->text(), QString("0 字节"));
        store().setBackupTotalBytes(1'500'000);
        QVERIFY(clear->isEnabled());
        QCOMPARE(child<QLabel>("backupTotalSize")->text(), QString("1.5 MB"));
        clear->click();
        // The click starts the action asynchronously, so the test waits until the engine has
        // recorded it.
        QVERIFY(fixture_->waitFor([&] { return !fixture_->engine->executed().empty(); }));
        // A local copy, which has to stay alive while the action pointer below points into it.
        const std::vector<ToolAction> executed = fixture_->engine->executed();
        const auto* action = executed[0].as<ToolAction::ClearBackups>();
        // No bundle id means that the request is for the backups of all tools and not of one.
        QVERIFY(action != nullptr && !action->bundleId.has_value());
    }

    // The enabled and added columns differ on purpose. The button looks at the text as typed,
    // while trimming happens when adding, so a single space in both fields enables the button and
    // still adds nothing.
    void addingSources_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("added");
        QTest::newRow("padded") << "  团队源 "
                                << " https://example.com/catalog.json\n"
                                << true << true;
        QTest::newRow("spaces only") << " "
                                     << " " << true << false;
        QTest::newRow("name empty as typed") << ""
                                             << "https://example.com/catalog.json" << false << false;
    }
    void addingSources() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, enabled);
        QFETCH(bool, added);
        makeView();
        view_->tabs()->setCurrentIndex(1);
        auto* nameField = child<QLineEdit>("newSourceName");
        auto* urlField = child<QLineEdit>("newSourceURL");
        auto* add = child<QPushButton>("addSource");
        // Both fields start empty, and so the button starts disabled.
        QVERIFY(!add->isEnabled());
        nameField->setText(name);
        urlField->setText(url);
        QCOMPARE(add->isEnabled(), enabled);
        // Return in a field adds nothing.
        QTest::keyClick(urlField, Qt::Key_Return);
        // The default preferences hold one source, so a count of 1 means that the key press added
        // nothing.
        QCOMPARE(store().preferences().sources.size(), std::size_t(1));
        // On a disabled button click() has no effect, so the row with the empty name passes
        // through here unchanged.
        add->click();
        const auto& sources = store().preferences().sources;
        QCOMPARE(sources.size(), std::size_t(added ? 2 : 1));
        if (!added) {
            QCOMPARE(saves(), std::size_t(0));
            // After a refused add the typed text stays, so the user can correct it.
            QCOMPARE(nameField->text(), name);
            QCOMPARE(fixture_->engine->refreshesStarted(), 0);
            return;
        }
        QCOMPARE(sources[1].name, std::string("团队源"));
        QCOMPARE(sources[1].urlString, std::string("https://example.com/catalog.json"));
        QVERIFY(sources[1].isEnabled && !sources[1].isBuiltIn);
        // The new id is a UUID in upper case without braces, in groups of 8, 4, 4, 4 and 12
        // hexadecimal digits.
        QVERIFY(QRegularExpression("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
                    .match(QString::fromStdString(sources[1].id))
                    .hasMatch());
        QVERIFY(nameField->text().isEmpty() && urlField->text().isEmpty());
        QCOMPARE(saves(), std::size_t(1));
        // Adding starts one refresh, later than the click, hence the wait. Its recorded scope is
        // true, while removing a workspace folder records false.
        QVERIFY(fixture_->waitFor([&] { return fixture_->engine->refreshesStarted() == 1; }));
        QCOMPARE(fixture_->engine->refreshScopes(), std::vector<bool>{true});
        // The list may be rebuilt after the click, so this retries until both rows are there.
        QTRY_COMPARE(rows("sourceRow").size(), 2);
    }

    // Two sources share one id to tell position from id. The switch acts on its own row: toggling
    // the third leaves the second enabled. Removal goes by id: removing the second takes the third
    // along, which leaves the built-in source.
    void sourceRowsActOnTheirOwnElement() {
        AppPreferences preferences = AppPreferences::defaults();
        preferences.sources.push_back({"dup", "甲源", "https://example.com/a.json", true, false});
        preferences.sources.push_back({"dup", "乙源", "https://example.com/b.json", true, false});
        makeView(preferences);
        view_->tabs()->setCurrentIndex(1);
        auto sourceRows = rows("sourceRow");
        QCOMPARE(sourceRows.size(), 3);
        // The built-in source has no remove button.
        QVERIFY(!shown(sourceRows[0]->findChild<QToolButton*>("sourceRemove")));
        QVERIFY(sourceRows[0]->findChild<QAbstractButton*>("sourceEnabled")->isChecked());

        sourceRows[2]->findChild<QAbstractButton*>("sourceEnabled")->click();
        QVERIFY(store().preferences().sources[1].isEnabled);
        QVERIFY(!store().preferences().sources[2].isEnabled);
        QCOMPARE(saves(), std::size_t(1));
        // Toggling a source saves but starts no refresh.
        QCOMPARE(fixture_->engine->refreshesStarted(), 0);

        // The row comes from the list taken before the toggle, so this also relies on the toggle
        // leaving the existing row widgets in place.
        sourceRows[1]->findChild<QToolButton*>("sourceRemove")->click();
        QCOMPARE(store().preferences().sources.size(), std::size_t(1));
        QVERIFY(store().preferences().sources[0].isBuiltIn);
        QCOMPARE(saves(), std::size_t(2));
        // Removed rows may still be waiting for deletion; they have to be gone before the rows are
        // counted.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(rows("sourceRow").size(), 1);
    }

    // Bidirectional controls would show another address or path than the one stored.
    void outsideTextsAreMadeVisible() {
        AppPreferences preferences = AppPreferences::defaults();
        preferences.sources.push_back({"s", "abc\u202Eevil.exe", "https://x.example/\u202Enosj.golatac", true, false});
        preferences.workspacePaths = {"/w/\x1B[2Jproj"};
        makeView(preferences);
        view_->tabs()->setCurrentIndex(1);
        QCOMPARE(rows("sourceRow").size(), 2);
        auto* row = rows("sourceRow").at(1);
        QCOMPARE(row->findChild<OneLineLabel*>("sourceAddress")->fullText(),
                 QString::fromUtf8("https://x.example/\\u202Enosj.golatac"));
        QCOMPARE(row->findChild<OneLineLabel*>("sourceName")->fullText(), QString::fromUtf8("abc\\u202Eevil.exe"));
        view_->tabs()->setCurrentIndex(2);
        QCOMPARE(rows("workspaceRow").size(), 1);
        QCOMPARE(rows("workspaceRow").at(0)->findChild<OneLineLabel*>("workspacePath")->fullText(),
                 QString::fromUtf8("/w/\\x1B[2Jproj"));
        // The stored texts stay as they are.
        QCOMPARE(store().preferences().sources[1].urlString, std::string("https://x.example/\u202Enosj.golatac"));
    }

    void aCopyOfTheBuiltInSourceRemovesOnlyItself() {
        AppPreferences preferences = AppPreferences::defaults();
        CatalogSourceConfig copy = CatalogSourceConfig::officialOrvane();
        copy.name = "官方源副本";
        copy.isBuiltIn = false;
        preferences.sources.push_back({"team", "团队源", "https://example.com/t.json", true, false});
        preferences.sources.push_back(copy);
        makeView(preferences);
        view_->tabs()->setCurrentIndex(1);
        auto sourceRows = rows("sourceRow");
        QCOMPARE(sourceRows.size(), 3);
        QCOMPARE(sourceRows[2]->findChild<OneLineLabel*>("sourceName")->fullText(), QString("官方源副本"));
        sourceRows[2]->findChild<QToolButton*>("sourceRemove")->click();
        const std::vector<CatalogSourceConfig> left{CatalogSourceConfig::officialOrvane(), preferences.sources[1]};
        QCOMPARE(store().preferences().sources, left);
        QCOMPARE(fixture_->engine->saved().back().sources, left);
    }

    void oneSwitchClickKeepsUnknownKeys() {
        StoreFixture::Options options;
        options.preferencesFile = kFileWithUnknownKeys;
        fixture_ = std::make_unique<StoreFixture>(options);
        view_ = std::make_unique<SettingsView>(store(), [clock = fixture_->clock] { return clock->now(); });
        view_->show();
        child<QAbstractButton>("notifyOnUpdates")->click();
        view_->tabs()->setCurrentIndex(1);
        rows("sourceRow")[0]->findChild<QAbstractButton*>("sourceEnabled")->click();
        QCOMPARE(saves(), std::size_t(2));
        auto file = nlohmann::json::parse(readFile(fixture_->preferencesPath()));
        QCOMPARE(js(file["notifyOnUpdates"]), js(nlohmann::json(false)));
        QCOMPARE(js(file["schemaVersion"]), js(nlohmann::json(3)));
        QCOMPARE(js(file["futureKey"]), js(nlohmann::json::parse(R"({"a": [1, "x", null]})")));
        QCOMPARE(js(file["mine"]), js(nlohmann::json("留着")));
        QCOMPARE(js(file["sources"][0]["isEnabled"]), js(nlohmann::json(false)));
        QCOMPARE(js(file["sources"][0]["mirror"]), js(nlohmann::json("https://example.org/t.json")));
    }

    // "/w/a" is listed twice. Removing the third row takes out the first as well, so "/w/b"
    // remains; removing that one too brings up the note for an empty list.
    void workspaceRoots() {
        AppPreferences preferences = AppPreferences::defaults();
        preferences.workspacePaths = {"/w/a", "/w/b", "/w/a"};
        makeView(preferences);
        view_->tabs()->setCurrentIndex(2);
        QVERIFY(!shown(child("noWorkspaceRoots")));
        QCOMPARE(rows("workspaceRow").size(), 3);
        rows("workspaceRow")[2]->findChild<QToolButton*>("workspaceRemove")->click();
        QCOMPARE(store().preferences().workspacePaths, std::vector<std::string>{"/w/b"});
        QCOMPARE(saves(), std::size_t(1));
        // Waits for the refresh to finish, not just to start, so the next removal begins with the
        // first refresh done.
        QVERIFY(fixture_->waitFor([&] { return fixture_->engine->refreshesFinished() == 1; }));
        QCOMPARE(fixture_->engine->refreshScopes(), std::vector<bool>{false});
        // The rows are looked up again, because the first removal changed the list.
        rows("workspaceRow")[0]->findChild<QToolButton*>("workspaceRemove")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shown(child("noWorkspaceRoots")));
        // Exporting the catalog does not depend on workspace folders and stays possible with none.
        QVERIFY(child<QPushButton>("exportCatalog")->isEnabled());
    }

    // Follows the switch in both directions: a click changes the store and saves once, and a
    // change in the store moves the switch without a second save.
    void developerSwitchGoesThroughTheStore() {
        makeView();
        auto* toggle = child<QAbstractButton>("developerMode");
        QVERIFY(!toggle->isChecked());
        toggle->click();
        QVERIFY(store().preferences().developerModeEnabled);
        QVERIFY(toggle->isChecked());
        QCOMPARE(saves(), std::size_t(1));
        // Switched off elsewhere (the app menu): the switch follows, nothing is saved here.
        AppPreferences off = store().preferences();
        off.developerModeEnabled = false;
        store().setPreferences(off);
        QVERIFY(!toggle->isChecked());
        QCOMPARE(saves(), std::size_t(1));
    }
};

// Widgets need a QApplication, so this uses the full main and, unlike the model's test, a display
// platform.
QTEST_MAIN(SettingsViewTest)
#include "settings_view_test.moc"
