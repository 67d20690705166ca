// The real bundle quitting while an automatic update downloads from a source
// that never finishes: the process is gone within the bound, the installed
// app is whole, no staging folder stays, and a start made during the quit
// ends up as the running instance with its window shown.

#include <xcb/xcb.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <filesystem>
#include <memory>

#include "app/support/virtual_session.hpp"
#include "cli_fixture.hpp"
#include "support/http/loopback_server.hpp"
#include "support/temp_dir.hpp"

using namespace orvane;
using namespace orvane::testing;
namespace fs = std::filesystem;

namespace {

// Whether a top-level window of process `pid` is mapped on the display.
bool showsWindow(qint64 pid) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const char* name = "_NET_WM_PID";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, 11, name), nullptr), &std::free);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, root), nullptr), &std::free);
    bool found = false;
    if (atom && atom->atom != XCB_ATOM_NONE && tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()) && !found; ++i) {
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attributes(
                xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, children[i]),
                                                nullptr),
                &std::free);
            if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
                xcb_get_property_reply(
                    connection, xcb_get_property(connection, 0, children[i], atom->atom, XCB_ATOM_CARDINAL, 0, 1),
                    nullptr),
                &std::free);
            if (property && xcb_get_property_value_length(property.get()) == 4) {
                found = *static_cast<const quint32*>(xcb_get_property_value(property.get())) == quint32(pid);
            }
        }
    }
    xcb_disconnect(connection);
    return found;
}

QString q(const fs::path& path) { return QString::fromStdString(path.string()); }

}  // namespace

class AppQuitTest : public QObject {
    Q_OBJECT
private slots:
    void quitDuringSlowWork_data();
    void quitDuringSlowWork();
};

void AppQuitTest::quitDuringSlowWork_data() {
    QTest::addColumn<bool>("slowCatalog");
    QTest::newRow("download") << false;
    QTest::newRow("catalog fetch") << true;
}

// Whatever runs, a quit ends the process within the bound and a start made
// meanwhile ends with a window shown.
void AppQuitTest::quitDuringSlowWork() {
    QFETCH(bool, slowCatalog);
    TempDir dir;
    CliHome home(dir.path());
    const fs::path installed = writeAppBundle(
        home.applications(), {"Fennic.app", "app.fennic.mac", "1.0.0", "Fennic", std::nullopt}, ORVANE_FIXTURE_APP);
    LoopbackServer server(LoopbackServer::Scheme::http);
    server.serveTrickle("/fennic-2.0.0.zip", std::chrono::milliseconds(200));
    if (slowCatalog) {
        server.serveTrickle("/catalog.json", std::chrono::milliseconds(200));
    } else {
        server.serve("/catalog.json",
                     catalogDocument(
                         {catalogEntry("fennic", "app.fennic.mac", "Fennic", "Fennic", "Fennic.app",
                                       zipRelease("2.0.0", server.url("/fennic-2.0.0.zip"), std::string(64, 'a')))}));
    }
    AppPreferences preferences = localPreferences({catalogSource("loopback", "回环源", server.url("/catalog.json"))});
    preferences.autoCheckUpdates = true;
    preferences.autoUpdateIdleTools = true;
    home.writePreferences(preferences);
    const QString runtime = q(home.home() / "runtime");
    QVERIFY(QDir().mkpath(runtime));
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", q(home.home()));
    environment.insert("XDG_DATA_HOME", q(home.dataHome()));
    environment.insert("XDG_RUNTIME_DIR", runtime);
    environment.insert("QT_QPA_PLATFORM", "xcb");  // our virtual display, which has no tray
    const QString app = QStringLiteral(ORVANE_BUNDLE_EXECUTABLE);

    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(app, {});
    QVERIFY(first.waitForStarted());
    const fs::path cache = home.dataDirectory() / "Cache";
    const auto stagingFolders = [&cache] {
        QStringList names = QDir(q(cache)).entryList({"staging-*"}, QDir::Dirs | QDir::Hidden);
        return names;
    };
    if (slowCatalog) {
        // The catalog never finishes arriving: the refresh waits on it.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/catalog.json") >= 1, 60000);
    } else {
        // The first update check comes 12 s after the start and finds 2.0.0.
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount("/fennic-2.0.0.zip") >= 1, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!stagingFolders().isEmpty(), 10000);
    }
    QCOMPARE(first.state(), QProcess::Running);

    // Quit as the menu does, and start again once the first no longer takes
    // hand-overs (its socket is gone): a start a moment earlier is handed over.
    const QString socket = runtime + QStringLiteral("/orvane-tools.socket");
    QVERIFY(QFileInfo::exists(socket));
    first.terminate();
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(socket), 5000);
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(app, {});
    QVERIFY(second.waitForStarted());
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, 5000);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);

    QCOMPARE(QString::fromStdString(readFile(installed / "Contents" / "Info.plist"))
                 .contains(QStringLiteral("<string>1.0.0</string>")),
             true);
    QVERIFY(fs::is_regular_file(installed / "Contents" / "MacOS" / "Fennic"));
    QCOMPARE(stagingFolders(), QStringList());

    // The start made during the quit waited, became the first and shows its window.
    // A sanitized build on a loaded machine can take many seconds to map it.
    QTRY_VERIFY2_WITH_TIMEOUT(showsWindow(second.processId()),
                              qPrintable(QStringLiteral("second start: %1, says: %2")
                                             .arg(second.state() == QProcess::Running ? "running" : "ended")
                                             .arg(QString::fromUtf8(second.readAllStandardError()))),
                              60000);
    QCOMPARE(second.state(), QProcess::Running);
    second.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 0);
}

int main(int argc, char** argv) {
    VirtualSession session;
    if (!session.start(true, true)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    AppQuitTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "app_quit_test.moc"
