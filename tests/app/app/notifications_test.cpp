// The notification texts, identifiers and links; the service's rules (app
// bundle, permission, empty lists); and the D-Bus center against a fake
// notification server on a private bus (posts, escaping, clicks, a spoofed
// signal, no owner).

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/app/platform/dbus_notification_center.hpp"
#include "app/app/update_notification_service.hpp"
#include "app/support/store_fixture.hpp"

using namespace orvane;
using namespace orvane::app;
using namespace orvane::testing;

namespace {

// Gives the i-th entry the id 'a' + i and the name 'A' + i, so a count of 3 yields A, B and C. The
// expected texts below rely on these names.
std::vector<UpdateAnnouncement> announcements(int count) {
    std::vector<UpdateAnnouncement> list;
    for (int i = 0; i < count; ++i) list.push_back({QString(QChar('a' + i)), QString(QChar('A' + i)), "1.0"});
    return list;
}

}  // namespace

// org.freedesktop.Notifications as a test sees it.
class FakeNotificationServer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    // What the tests look at in a call. Notify drops its other arguments: app name, replaced id,
    // icon and timeout.
    struct Received {
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    // Can be extended before a center is created; with "body-markup" added, the center has to
    // escape the body.
    QStringList capabilities{QStringLiteral("actions")};
    // Makes Notify answer with a D-Bus error instead of an id.
    bool failing = false;
    std::vector<Received> received;
    // Raised before it is returned, so the first notification gets 42, the second 43. The click
    // test uses these numbers.
    uint nextId = 41;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    // The slot is exported under its own name and argument types, which have to match the
    // notification specification. Renaming it or changing a type would make the center's call
    // fail.
    uint Notify(const QString&, uint, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap& hints, int) {
        if (failing) {
            // The error is the reply. The 0 returned after it only satisfies the signature and is
            // not sent.
            sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
            return 0;
        }
        received.push_back({summary, body, actions, hints});
        return ++nextId;
    }
};

// The tests share one private bus, which initTestCase starts before the first of them and
// cleanupTestCase stops after the last. Server and center run in this process but on separate
// connections, so their messages really pass through the daemon.
class NotificationsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void requests_data();
    void requests();
    void identifiers();
    void appBundleLocation_data();
    void appBundleLocation();
    void serviceRules();
    void testNotificationBanner_data();
    void testNotificationBanner();
    void dbusPostsAndClicks();
    void dbusEscapesMarkup();
    void dbusWithoutOwner();
    void dbusRefusedPost();

private:
    // Qt keeps connections by name and hands out the existing one when a name is used again. Each
    // role in each test therefore needs its own name, such as "server-a" and "app-a".
    QDBusConnection connect(const QString& name) { return QDBusConnection::connectToBus(address_, name); }

    // Holds the bus configuration and the socket. It is declared before the daemon and so removed
    // after it.
    QTemporaryDir folder_;
    QProcess daemon_;
    // Empty until initTestCase has read it from the daemon.
    QString address_;
};

void NotificationsTest::initTestCase() {
    // A bus of our own that can activate nothing.
    const QString config = folder_.filePath("bus.conf");
    // If a check in this function fails, QtTest runs none of the tests, so they can rely on a
    // working address.
    QFile file(config);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The socket goes into the temporary folder, away from the user's session bus. No service
    // folders are listed, so a name without an owner stays without one, and the open policy lets
    // the tests claim the notification name.
    file.write(
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
        "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
        "<busconfig><type>session</type><listen>unix:dir=" +
        folder_.path().toUtf8() +
        "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
        "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    // Writes out the buffered text. The daemon reads the file as soon as it starts.
    file.close();
    // With --nofork the daemon stays the process that QProcess started, so terminate reaches it.
    // Descriptor 1 is its standard output, where the address is read from.
    daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
    QVERIFY(daemon_.waitForStarted(5000));
    // Waits for a whole line; reading earlier could return half an address.
    QTRY_VERIFY_WITH_TIMEOUT(daemon_.canReadLine(), 5000);
    // The line ends with a newline, which is not part of the address.
    address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    QVERIFY(!address_.isEmpty());
}

void NotificationsTest::cleanupTestCase() {
    daemon_.terminate();
    // Gives the daemon up to three seconds to end, before QProcess would kill it in its
    // destructor.
    daemon_.waitForFinished(3000);
}

// The kind is a key that the test turns into a call; the other columns are what the resulting
// request must contain. One update links to its tool, several link to updating everything.
void NotificationsTest::requests_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("link");
    QTest::newRow("one update") << "one"
                                << "Board 有新版本"
                                << "最新版本 v1.2.0 已发布，点击在 Orvane Tools 中一键更新。" << true
                                << "orvane-tools://open?tool=board";
    // The id is "a&b=c d". Unencoded, the "&" would end the tool parameter and start another one,
    // so the link would open the wrong tool.
    QTest::newRow("an id that needs encoding")
        << "odd"
        << "Odd 有新版本"
        << "最新版本 v1 已发布，点击在 Orvane Tools 中一键更新。" << true << "orvane-tools://open?tool=a%26b%3Dc%20d";
    // Up to three names are written out in full.
    QTest::newRow("three updates") << "3"
                                   << "发现 3 款工具可更新"
                                   << "A、B、C 有新版本，点击可一键全部更新。" << true << "orvane-tools://update-all";
    // Beyond three, the first three names are followed by the total, so D and E are not named.
    QTest::newRow("five updates") << "5"
                                  << "发现 5 款工具可更新"
                                  << "A、B、C 等 5 款工具 有新版本，点击可一键全部更新。" << true
                                  << "orvane-tools://update-all";
    // Work already done in the background is announced without a sound, as is the idle quit below.
    QTest::newRow("auto updated") << "auto"
                                  << "已完成后台自动更新"
                                  << "已静默更新：A、B（历史版本已自动备份，可随时回滚）" << false
                                  << "orvane-tools://discover";
    QTest::newRow("idle quit") << "idle"
                               << "已自动退出闲置应用"
                               << "A、B 超过 30 分钟未使用，已优雅关闭以释放资源。" << false
                               << "orvane-tools://running";
    QTest::newRow("test") << "test"
                          << "Orvane Tools 更新提醒已就绪"
                          << "当Pintra画板、Fennic等应用发布新版本时，你将在这里收到通知并可一键更新。" << true
                          << "orvane-tools://discover";
}

// Builds the request for the row's kind. A kind without a branch would leave an empty request and
// fail on the title.
void NotificationsTest::requests() {
    QFETCH(QString, kind);
    QFETCH(QString, title);
    QFETCH(QString, body);
    QFETCH(bool, sound);
    QFETCH(QString, link);
    NotificationRequest request;
    // The 1.5 is the time used for the identifier, which is not compared here but in
    // identifiers().
    if (kind == "one") request = UpdateNotificationService::updatesAvailableRequest({{"board", "Board", "1.2.0"}}, 1.5);
    if (kind == "odd") request = UpdateNotificationService::updatesAvailableRequest({{"a&b=c d", "Odd", "1"}}, 1.5);
    if (kind == "3") request = UpdateNotificationService::updatesAvailableRequest(announcements(3), 1.5);
    if (kind == "5") request = UpdateNotificationService::updatesAvailableRequest(announcements(5), 1.5);
    if (kind == "auto") request = UpdateNotificationService::autoUpdatedRequest({"A", "B"}, 1.5);
    if (kind == "idle") request = UpdateNotificationService::idleAutoQuitRequest({"A", "B"}, 30, 1.5);
    if (kind == "test") request = UpdateNotificationService::testRequest();
    QCOMPARE(request.title, title);
    QCOMPARE(request.body, body);
    QCOMPARE(request.playsSound, sound);
    QCOMPARE(request.deepLink, link);
}

// The identifier is a prefix followed by the time in seconds. Whole seconds keep their ".0", so
// 2.0 gives "orvane.autoupdated.2.0".
void NotificationsTest::identifiers() {
    QCOMPARE(UpdateNotificationService::timeIdentifier("orvane.updates.", 1766000000.0),
             QStringLiteral("orvane.updates.1766000000.0"));
    QCOMPARE(UpdateNotificationService::timeIdentifier("orvane.idlequit.", 1766000000.25),
             QStringLiteral("orvane.idlequit.1766000000.25"));
    QCOMPARE(UpdateNotificationService::timeIdentifier("p.", 0.1), QStringLiteral("p.0.1"));
    // Shortest form that reads back to the same value.
    const double value = 1766000123.456789;
    const QString id = UpdateNotificationService::timeIdentifier("", value);
    QCOMPARE(id.toDouble(), value);
    QVERIFY(UpdateNotificationService::autoUpdatedRequest({"A"}, 2.0).identifier.startsWith("orvane.autoupdated.2.0"));
    const QString test = UpdateNotificationService::testRequest().identifier;
    QVERIFY(test.startsWith("orvane.test."));
    // Skips the 12 characters of "orvane.test.", which leaves the UUID: 36 characters with its
    // hyphens and without braces.
    const QString uuid = test.mid(12);
    QCOMPARE(uuid.size(), 36);
    QCOMPARE(uuid, uuid.toUpper());
    // Each request gets a new UUID, even when two are made within the same moment.
    QVERIFY(uuid != UpdateNotificationService::testRequest().identifier.mid(12));
}

void NotificationsTest::appBundleLocation_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("inBundle");
    QTest::newRow("bundle") << "/opt/OrvaneTools.app/Contents/MacOS/OrvaneTools" << true;
    // The ending of the bundle folder is compared without regard to case.
    QTest::newRow("upper-case APP") << "/opt/OrvaneTools.APP/Contents/MacOS/OrvaneTools" << true;
    QTest::newRow("plain executable") << "/usr/bin/OrvaneTools" << false;
    // Being somewhere below an .app folder is not enough; the executable has to be in
    // Contents/MacOS.
    QTest::newRow("not in MacOS") << "/opt/OrvaneTools.app/Contents/OrvaneTools" << false;
}

void NotificationsTest::appBundleLocation() {
    QFETCH(QString, path);
    QFETCH(bool, inBundle);
    QCOMPARE(UpdateNotificationService::isInAppBundle(path), inBundle);
}

// Two services share one fake center and differ in whether they run from a bundle. The center
// counts permission questions, which shows how far each call got.
void NotificationsTest::serviceRules() {
    FakeNotificationCenter center;
    // Not from a bundle: nothing is asked or posted.
    UpdateNotificationService outside(&center, false, platform::systemClock());
    bool done = false;
    // The completion callback runs even when nothing is posted, so a caller waiting for it does
    // not hang.
    outside.postUpdatesAvailable(announcements(1), [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(center.permissionQuestions, 0);
    QVERIFY(center.posted.empty());
    // An empty list asks nothing.
    UpdateNotificationService inside(&center, true, platform::systemClock());
    // Has to be reset, or the wait below would pass on the answer from the call before.
    done = false;
    inside.postAutoUpdated({}, [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(center.permissionQuestions, 0);
    // Not allowed: asked, nothing posted.
    center.allowed = false;
    done = false;
    // The list is not empty and the service runs from a bundle, so this is the first call to reach
    // the permission question: the count goes from 0 to 1.
    inside.postIdleAutoQuit({"A"}, 5, [&] { done = true; });
    QTRY_VERIFY(done);
    QCOMPARE(center.permissionQuestions, 1);
    QVERIFY(center.posted.empty());
    // Clicks reach the callback only from a bundle.
    QString clicked;
    // The prefix tells the two callbacks apart, as both write to the same variable.
    outside.onDeepLinkActivated = [&](const QString& link) { clicked = "outside " + link; };
    inside.onDeepLinkActivated = [&](const QString& link) { clicked = link; };
    center.click("orvane-tools://running");
    QCOMPARE(clicked, QStringLiteral("orvane-tools://running"));
}

void NotificationsTest::testNotificationBanner_data() {
    QTest::addColumn<bool>("fromBundle");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<bool>("ok");
    // The test succeeds only with all three conditions met. Each row after this one takes away a
    // single condition.
    QTest::newRow("posted") << true << true << true << true;
    QTest::newRow("plain executable") << false << true << true << false;
    QTest::newRow("not allowed") << true << false << true << false;
    QTest::newRow("server refused") << true << true << false << false;
}

// Goes through the store, from the command to the banner. The three kinds of failure end in the
// same hint about the system settings, shown as an error.
void NotificationsTest::testNotificationBanner() {
    QFETCH(bool, fromBundle);
    QFETCH(bool, allowed);
    QFETCH(bool, accepted);
    QFETCH(bool, ok);
    StoreFixture::Options options;
    options.runsFromAppBundle = fromBundle;
    StoreFixture fixture(options);
    // Set after the store is built but before the command, since the center is asked when the
    // notification is sent.
    fixture.center->allowed = allowed;
    fixture.center->accepts = accepted;
    fixture.store->sendTestNotification();
    QVERIFY(fixture.waitFor([&] { return fixture.store->bannerMessage().has_value(); }));
    QCOMPARE(*fixture.store->bannerMessage(),
             ok ? QStringLiteral("已发送测试通知，请查看右上角系统通知")
                : QStringLiteral("请在「系统设置 → 通知」中允许 Orvane Tools 发送通知"));
    QCOMPARE(fixture.store->bannerIsError(), !ok);
}

void NotificationsTest::dbusPostsAndClicks() {
    QDBusConnection serverBus = connect("server-a");
    FakeNotificationServer server;
    // Object and name are registered before the center exists, so it finds a server from its first
    // call on.
    QVERIFY(serverBus.registerObject(DBusNotificationCenter::kPath, &server, QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService(DBusNotificationCenter::kService));
    DBusNotificationCenter center(connect("app-a"));
    QSignalSpy activated(&center, &NotificationCenter::activated);

    bool may = false, answered = false;
    // The answer comes over the bus, so the value is stored before the flag that ends the wait.
    center.mayPost([&](bool answer) {
        may = answer;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QVERIFY(may);
    int posts = 0;
    NotificationRequest request = UpdateNotificationService::autoUpdatedRequest({"A"}, 1.0);
    // Adds 1 only if the server accepted the post, so reaching 2 means that both went through.
    center.post(request, [&](bool took) { posts += took; });
    center.post(UpdateNotificationService::testRequest(), [&](bool took) { posts += took; });
    QTRY_COMPARE(posts, 2);
    QCOMPARE(server.received[0].summary, QStringLiteral("已完成后台自动更新"));
    QCOMPARE(server.received[0].body, request.body);  // no markup: as it is
    // "default" is the action a server reports when the notification itself is clicked. Without it
    // there would be no click to follow.
    QCOMPARE(server.received[0].actions.value(0), QStringLiteral("default"));
    // The first request is silent and the second is not: one carries suppress-sound, the other
    // names a sound instead.
    QVERIFY(server.received[0].hints.value("suppress-sound").toBool());
    QVERIFY(!server.received[1].hints.contains("suppress-sound"));
    QVERIFY(server.received[1].hints.contains("sound-name"));

    // A spoofed signal from another connection is ignored.
    QDBusConnection spoofer = connect("spoof-a");
    QDBusMessage spoof = QDBusMessage::createSignal(DBusNotificationCenter::kPath, DBusNotificationCenter::kService,
                                                    QStringLiteral("ActionInvoked"));
    // The id 42 and the action are those of a real click, so the sender is the one thing left to
    // tell them apart.
    spoof << uint(42) << QStringLiteral("default");
    QVERIFY(spoofer.send(spoof));
    // A fixed wait, because a signal that must not arrive gives no condition to wait for.
    QTest::qWait(200);
    QCOMPARE(activated.count(), 0);
    // The server's own click for an id it never gave us: ignored.
    QDBusMessage stranger = QDBusMessage::createSignal(DBusNotificationCenter::kPath, DBusNotificationCenter::kService,
                                                       QStringLiteral("ActionInvoked"));
    // The sender is right this time, but the ids given out so far are 42 and 43.
    stranger << uint(7) << QStringLiteral("default");
    QVERIFY(serverBus.send(stranger));
    QTest::qWait(200);
    QCOMPARE(activated.count(), 0);
    // The server's click for our first notification: its link.
    QDBusMessage click = QDBusMessage::createSignal(DBusNotificationCenter::kPath, DBusNotificationCenter::kService,
                                                    QStringLiteral("ActionInvoked"));
    // 42 is the id of the first post, so the center has to look up the link it kept for it.
    click << uint(42) << QStringLiteral("default");
    QVERIFY(serverBus.send(click));
    QTRY_COMPARE(activated.count(), 1);
    QCOMPARE(activated[0][0].toString(), QStringLiteral("orvane-tools://discover"));
    // The next test registers the same name for its own server, and dbusWithoutOwner needs it to
    // have no owner.
    serverBus.unregisterService(DBusNotificationCenter::kService);
    serverBus.unregisterObject(DBusNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus("server-a");
}

void NotificationsTest::dbusEscapesMarkup() {
    QDBusConnection serverBus = connect("server-b");
    FakeNotificationServer server;
    server.capabilities << QStringLiteral("body-markup");
    QVERIFY(serverBus.registerObject(DBusNotificationCenter::kPath, &server, QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService(DBusNotificationCenter::kService));
    DBusNotificationCenter center(connect("app-b"));
    bool took = false;
    center.post(UpdateNotificationService::updatesAvailableRequest({{"x", "<b>X</b> & Y", "1"}}, 1.0),
                [&](bool ok) { took = ok; });
    QTRY_VERIFY(took);
    QVERIFY(server.received[0].body.contains(QStringLiteral("已发布")));
    QCOMPARE(server.received[0].summary, QStringLiteral("<b>X</b> & Y 有新版本"));  // the summary is plain text
    const NotificationRequest markup = UpdateNotificationService::updatesAvailableRequest(announcements(2), 1.0);
    NotificationRequest tagged = markup;
    tagged.body = QStringLiteral("<a href=\"x\">链接</a> & 更多");
    took = false;
    center.post(tagged, [&](bool ok) { took = ok; });
    QTRY_VERIFY(took);
    QCOMPARE(server.received[1].body, QStringLiteral("&lt;a href=&quot;x&quot;&gt;链接&lt;/a&gt; &amp; 更多"));
    // Bidirectional and control characters of a name are shown, not obeyed.
    took = false;
    center.post(UpdateNotificationService::updatesAvailableRequest({{"x", "abc\u202Eevil.exe\x1B", "1"}}, 1.0),
                [&](bool ok) { took = ok; });
    QTRY_VERIFY(took);
    QCOMPARE(server.received[2].summary, QStringLiteral("abc\\u202Eevil.exe\\x1B 有新版本"));
    QVERIFY(!server.received[2].body.contains(QChar(0x202E)));
    serverBus.unregisterService(DBusNotificationCenter::kService);
    serverBus.unregisterObject(DBusNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus("server-b");
}

// No server takes the name in this test, so both calls must end with a refusal and not leave their
// callbacks waiting.
void NotificationsTest::dbusWithoutOwner() {
    DBusNotificationCenter center(connect("app-c"));
    // Starts as true, so that the false below has to come from the answer. The post further down
    // does the same with its result.
    bool may = true, answered = false;
    center.mayPost([&](bool answer) {
        may = answer;
        answered = true;
    });
    QTRY_VERIFY(answered);
    QVERIFY(!may);
    bool result = true, done = false;
    center.post(UpdateNotificationService::testRequest(), [&](bool ok) {
        result = ok;
        done = true;
    });
    // Longer than the five seconds QTRY_VERIFY waits by default, to leave room for a slow failure
    // on the bus.
    QTRY_VERIFY_WITH_TIMEOUT(done, 10000);
    QVERIFY(!result);
}

// The server is there and may be asked, but answers the post with an error. The refusal has to
// travel from the bus through the center and the service to the callback.
void NotificationsTest::dbusRefusedPost() {
    QDBusConnection serverBus = connect("server-d");
    FakeNotificationServer server;
    server.failing = true;
    QVERIFY(serverBus.registerObject(DBusNotificationCenter::kPath, &server, QDBusConnection::ExportAllSlots));
    QVERIFY(serverBus.registerService(DBusNotificationCenter::kService));
    auto* center = new DBusNotificationCenter(connect("app-d"));
    UpdateNotificationService service(center, true, platform::systemClock());
    // Empty until the callback runs, which keeps "no answer yet" apart from "refused".
    std::optional<bool> result;
    service.postTestNotification([&](bool ok) { result = ok; });
    QTRY_VERIFY(result.has_value());
    QVERIFY(!*result);
    // Deleted by hand while its connection is still up. The service is destroyed later, at the end
    // of the function, so its destructor has to cope with a center that is already gone.
    delete center;
    serverBus.unregisterService(DBusNotificationCenter::kService);
    serverBus.unregisterObject(DBusNotificationCenter::kPath);
    QDBusConnection::disconnectFromBus("server-d");
}

QTEST_MAIN(NotificationsTest)
#include "notifications_test.moc"
