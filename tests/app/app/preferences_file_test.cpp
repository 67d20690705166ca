// The store over a real "preferences.json": an unusable file is said, not
// hidden, until a save replaces it; a change made on disk while the app runs
// is read again, so the next save starts from it.

#include <QSignalSpy>
#include <QTest>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Doc = nlohmann::json;

namespace {

// Compared as text: Qt's comparison cannot take JSON values.
QString js(const nlohmann::json& value) { return QString::fromStdString(value.dump()); }

const QString kNoticePrefix = QStringLiteral("偏好设置文件无法使用，本次按默认设置运行（文件未作改动）：");

std::unique_ptr<StoreFixture> storeOver(std::string file) {
    StoreFixture::Options options;
    options.preferencesFile = std::move(file);
    return std::make_unique<StoreFixture>(options);
}

// Files set aside as "preferences.json.unreadable-<stamp>".
std::vector<fs::path> asideFiles(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("preferences.json.unreadable-")) out.push_back(entry.path());
    }
    return out;
}

// Replaces the file the way editors and other programs do: a new file renamed over it.
void replaceOnDisk(const fs::path& path, const std::string& content) {
    const fs::path temporary = path.parent_path() / "edit.tmp";
    writeFile(temporary, content);
    fs::rename(temporary, path);
}

}  // namespace

class PreferencesFileTest : public QObject {
    Q_OBJECT
private slots:
    void unusableFileIsSaidUntilASave_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");  // a part of the reason shown
        QTest::newRow("broken JSON") << QByteArray(R"({"pinnedToolIds": ["a"],)") << "preferences.json";
        QTest::newRow("key of the wrong type")
            << QByteArray(R"({"pinnedToolIds": ["a"], "checkIntervalHours": "4"})") << "checkIntervalHours";
        QTest::newRow("not an object") << QByteArray("[]") << "preferences.json";
        // Beyond what a preferences file may be: valid JSON, padded.
        QTest::newRow("oversized") << QByteArray(R"({"pinnedToolIds": ["a"]})") + QByteArray(65 << 20, ' ')
                                   << "preferences.json";
    }
    void unusableFileIsSaidUntilASave() {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        auto f = storeOver(content.toStdString());
        ToolsHubStore& store = *f->store;
        QCOMPARE(store.preferences(), AppPreferences::defaults());
        QVERIFY(store.preferencesNotice().has_value());
        QVERIFY(store.preferencesNotice()->startsWith(kNoticePrefix));
        QVERIFY2(store.preferencesNotice()->mid(kNoticePrefix.size()).contains(reason),
                 qPrintable(*store.preferencesNotice()));
        QCOMPARE(store.bannerMessage(), store.preferencesNotice());
        QVERIFY(store.bannerIsError());

        // It does not time out, and comes back after an action's banner.
        f->advance(ToolsHubStore::kBannerDuration * 3);
        QCOMPARE(store.bannerMessage(), store.preferencesNotice());
        store.showBanner(QStringLiteral("已安装"), false);
        QCOMPARE(store.bannerMessage(), QStringLiteral("已安装"));
        QVERIFY(!store.bannerIsError());
        QSignalSpy message(&store, &ToolsHubStore::bannerMessageChanged);
        QSignalSpy error(&store, &ToolsHubStore::bannerIsErrorChanged);
        f->advance(ToolsHubStore::kBannerDuration);
        QCOMPARE(store.bannerMessage(), store.preferencesNotice());
        QVERIFY(store.bannerIsError());
        QCOMPARE(message.count(), 1);
        QCOMPARE(error.count(), 1);
        QCOMPARE(QByteArray::fromStdString(readFile(f->preferencesPath())), content);  // untouched so far

        // A failed save keeps it; a save that lands sets the file aside and ends it.
        f->engine->setSaveError("磁盘已满");
        store.savePreferences();
        QVERIFY(store.preferencesNotice().has_value());
        f->engine->setSaveError(std::nullopt);
        store.savePreferences();
        QVERIFY(!store.preferencesNotice().has_value());
        QVERIFY(store.bannerMessage().value_or("").startsWith("保存配置失败："));  // its own time runs out
        message.clear();
        f->advance(ToolsHubStore::kBannerDuration);
        QCOMPARE(store.bannerMessage(), std::nullopt);
        QCOMPARE(message.count(), 1);
        const auto aside = asideFiles(f->preferencesPath().parent_path());
        QCOMPARE(aside.size(), std::size_t(1));
        QCOMPARE(QByteArray::fromStdString(readFile(aside[0])), content);
    }

    void usableFilesSayNothing() {
        for (const std::string content : {R"({"maxBackupsPerTool": 5, "mine": 1})", "{}"}) {
            auto f = storeOver(content);
            QCOMPARE(f->store->preferencesNotice(), std::nullopt);
            QCOMPARE(f->store->bannerMessage(), std::nullopt);
        }
    }

    void changesOnDiskAreReadAgain() {
        auto f = storeOver(R"({"pinnedToolIds": ["a"], "mine": 1})");
        ToolsHubStore& store = *f->store;
        QSignalSpy changed(&store, &ToolsHubStore::preferencesChanged);
        const fs::path path = f->preferencesPath();

        // Replaced by rename (a new inode), then edited in place.
        replaceOnDisk(path, R"({"pinnedToolIds": ["a", "b"], "mine": 2, "checkIntervalHours": 6})");
        QTRY_COMPARE_WITH_TIMEOUT(store.preferences().pinnedToolIds, (std::vector<std::string>{"a", "b"}), 5000);
        QCOMPARE(store.preferences().checkIntervalHours, std::int64_t(6));
        QVERIFY(changed.count() >= 1);
        // A pin changes the list: it is loaded again.
        QTRY_VERIFY_WITH_TIMEOUT(f->engine->refreshesStarted() >= 1, 5000);
        writeFile(path, R"({"pinnedToolIds": ["c"], "mine": 3})");
        QTRY_COMPARE_WITH_TIMEOUT(store.preferences().pinnedToolIds, std::vector<std::string>{"c"}, 5000);

        // The next save starts from what is on disk, unknown keys included.
        AppPreferences edited = store.preferences();
        edited.notifyOnUpdates = false;
        store.setPreferences(edited);
        store.savePreferences();
        Doc file = Doc::parse(readFile(path));
        QCOMPARE(js(file["pinnedToolIds"]), js(Doc::parse(R"(["c"])")));
        QCOMPARE(js(file["mine"]), js(Doc(3)));
        QCOMPARE(js(file["notifyOnUpdates"]), js(Doc(false)));
        QCOMPARE(js(file["checkIntervalHours"]), js(Doc(2)));

        // Our own save is not read back as a change.
        changed.clear();
        QTest::qWait(int((ToolsHubStore::kPreferencesReloadDelay * 3).count()));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store.preferences(), edited);
    }

    void aFileBrokenOrMendedOnDiskShowsOrEndsTheNotice() {
        auto f = storeOver(R"({"pinnedToolIds": ["a"]})");
        ToolsHubStore& store = *f->store;
        QSignalSpy message(&store, &ToolsHubStore::bannerMessageChanged);
        replaceOnDisk(f->preferencesPath(), R"({"pinnedToolIds": "a"})");
        QTRY_VERIFY_WITH_TIMEOUT(store.preferencesNotice().has_value(), 5000);
        QCOMPARE(store.preferences(), AppPreferences::defaults());
        QCOMPARE(store.bannerMessage(), store.preferencesNotice());
        QVERIFY(message.count() >= 1);
        replaceOnDisk(f->preferencesPath(), R"({"pinnedToolIds": ["z"]})");
        QTRY_VERIFY_WITH_TIMEOUT(!store.preferencesNotice().has_value(), 5000);
        QCOMPARE(store.preferences().pinnedToolIds, std::vector<std::string>{"z"});
        QCOMPARE(store.bannerMessage(), std::nullopt);
    }

    void aFileThatAppearsOrGoesIsReadAgain() {
        auto f = storeOver("{}");
        ToolsHubStore& store = *f->store;
        fs::remove(f->preferencesPath());
        // Still the defaults: nothing to see but the file being gone.
        QTest::qWait(int((ToolsHubStore::kPreferencesReloadDelay * 3).count()));
        QCOMPARE(store.preferences(), AppPreferences::defaults());
        writeFile(f->preferencesPath(), R"({"maxBackupsPerTool": 9})");
        QTRY_COMPARE_WITH_TIMEOUT(store.preferences().maxBackupsPerTool, std::int64_t(9), 5000);
    }
};

QTEST_MAIN(PreferencesFileTest)
#include "preferences_file_test.moc"
