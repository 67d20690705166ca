// The settings window's option tables, stepper and list edits, without widgets.

#include "app/settings/settings_model.hpp"

#include <QTest>

using namespace orvane;
using namespace orvane::app;

class SettingsModelTest : public QObject {
    Q_OBJECT

private slots:
    void optionsOffered() {
        QCOMPARE(optionIndex(checkIntervalOptions(), 2).value_or(-1), 1);
        QCOMPARE(optionIndex(idleDurationOptions(), 30).value_or(-1), 2);
        // The same position that the lookup of 30 gives above, so table order and lookup are held
        // together.
        QCOMPARE(idleDurationOptions()[2].title, std::string("30 分钟（推荐）"));
        QCOMPARE(checkIntervalOptions()[4].title, std::string("每天"));
        // A value that is not in the table gives no index, and no nearest match: 3 hours does not
        // become 2.
        QVERIFY(!optionIndex(checkIntervalOptions(), 3).has_value());
        QVERIFY(!optionIndex(idleDurationOptions(), 0).has_value());
    }

    // The steps run from 1 to 10, so -1 is free to mean that no step is possible. A stored value
    // outside the range moves to the nearest end and not by one: 25 with -1 gives 10, not 24. A
    // step further away from the range gives nothing.
    void stepper_data() {
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<int>("delta");
        QTest::addColumn<qint64>("expected");  // -1: no step
        QTest::newRow("up inside") << qint64(3) << 1 << qint64(4);
        QTest::newRow("down inside") << qint64(3) << -1 << qint64(2);
        QTest::newRow("at the top") << qint64(10) << 1 << qint64(-1);
        QTest::newRow("at the bottom") << qint64(1) << -1 << qint64(-1);
        QTest::newRow("above the range, down lands on 10") << qint64(25) << -1 << qint64(10);
        QTest::newRow("above the range, up does nothing") << qint64(25) << 1 << qint64(-1);
        QTest::newRow("below the range, up lands on 1") << qint64(0) << 1 << qint64(1);
        QTest::newRow("below the range, down does nothing") << qint64(-7) << -1 << qint64(-1);
        // The largest 64-bit value has to land on 10 like any other value above the range.
        QTest::newRow("extreme value") << qint64(std::numeric_limits<qint64>::max()) << -1 << qint64(10);
    }
    void stepper() {
        QFETCH(qint64, stored);
        QFETCH(int, delta);
        QFETCH(qint64, expected);
        // The cast gives both sides one type, which QCOMPARE needs; qint64 and std::int64_t can be
        // different types of the same size.
        QCOMPARE(stepBackups(stored, delta).value_or(-1), std::int64_t(expected));
    }

    void stepperLabelShowsStoredValue() {
        // 25 is above the stepper's top of 10, yet the label shows it as stored and not cut to the
        // range.
        QCOMPARE(backupsStepperLabel(25), std::string("每款工具保留历史回滚版本：25 个"));
    }

    // Names and addresses are trimmed of spaces, tabs and line breaks; if either is empty after
    // that, nothing is added.
    void addingSources_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("added");
        QTest::newRow("padded") << "  团队源 \n"
                                << "\t https://example.com/catalog.json  " << true;
        QTest::newRow("whitespace name") << "   "
                                         << "https://example.com/catalog.json" << false;
        QTest::newRow("whitespace address") << "团队源"
                                            << " \n " << false;
        QTest::newRow("empty") << ""
                               << "" << false;
    }
    void addingSources() {
        QFETCH(QString, name);
        QFETCH(QString, url);
        QFETCH(bool, added);
        AppPreferences preferences;
        // A copy, so that the later comparison is with the old list and not with the changed one.
        const auto before = preferences.sources;
        QCOMPARE(addCustomSource(preferences, name.toStdString(), url.toStdString(), "NEW-ID"), added);
        if (!added) {
            // A refused source must leave the list exactly as it was.
            QCOMPARE(preferences.sources, before);
            return;
        }
        QCOMPARE(preferences.sources.size(), before.size() + 1);
        // New sources go to the end, behind those already there, and keep the id passed in by the
        // caller.
        const auto& source = preferences.sources.back();
        QCOMPARE(source.id, std::string("NEW-ID"));
        QCOMPARE(source.name, std::string("团队源"));
        QCOMPARE(source.urlString, std::string("https://example.com/catalog.json"));
        QVERIFY(source.isEnabled && !source.isBuiltIn);
    }

    // Removal goes by value and takes duplicates along. Of three sources the two with id "dup" go,
    // although one is enabled and the other is not; of three paths both "/w/a" go.
    void removalTakesEveryMatch() {
        AppPreferences preferences;
        preferences.sources = {
            {"dup", "A", "a", true, false}, {"keep", "B", "b", true, false}, {"dup", "C", "c", false, false}};
        removeSources(preferences, "dup");
        QCOMPARE(preferences.sources.size(), std::size_t(1));
        QCOMPARE(preferences.sources[0].id, std::string("keep"));

        preferences.workspacePaths = {"/w/a", "/w/b", "/w/a"};
        removeWorkspacePath(preferences, "/w/a");
        QCOMPARE(preferences.workspacePaths, std::vector<std::string>{"/w/b"});
    }

    void aBuiltInSourceIsNeverRemoved() {
        AppPreferences preferences;
        CatalogSourceConfig copy = CatalogSourceConfig::officialOrvane();
        copy.isBuiltIn = false;
        preferences.sources.push_back(copy);
        preferences.sources.push_back(copy);
        removeSources(preferences, CatalogSourceConfig::officialOrvane().id);
        QCOMPARE(preferences.sources, std::vector<CatalogSourceConfig>{CatalogSourceConfig::officialOrvane()});
        // Asked for directly, it stays too.
        removeSources(preferences, CatalogSourceConfig::officialOrvane().id);
        QCOMPARE(preferences.sources.size(), std::size_t(1));
    }

    // Pins the field's title with its sample address, which uses a domain reserved for examples.
    void exampleAddressIsReserved() {
        QCOMPARE(sourceURLFieldTitle(), std::string("地址（如：https://example.com/catalog.json）"));
    }
};

// Runs with a QCoreApplication, so this test needs no display.
QTEST_GUILESS_MAIN(SettingsModelTest)
#include "settings_model_test.moc"
