// One instance per user: a second process hands its links over and ends; a
// stale socket is taken over; messages are bounded. Also the real bundle:
// started twice with a fresh HOME, the second start hands over and exits 0.

#include "app/app/single_instance.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDataStream>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/support/virtual_session.hpp"

using namespace orvane::app;

namespace {

// The test program run as a second start: hands over its arguments.
int runAsClient() {
    SingleInstance instance(qEnvironmentVariable("ORVANE_TEST_SOCKET"));
    HandOver message;
    message.urls = QCoreApplication::arguments().mid(1);
    message.activationToken = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    switch (instance.start(message)) {
        case SingleInstance::Role::handedOver:
            return 0;
        case SingleInstance::Role::primary:
            return instance.tookOver() ? 6 : 3;
        case SingleInstance::Role::failed:
            return 4;
    }
    return 5;
}

// Puts the length in front of the body as four big-endian bytes, QDataStream's default order: 19
// bytes of body give 00 00 00 13. The body is appended raw, because streaming a QByteArray would
// add a second length of its own.
QByteArray frameOf(const QByteArray& body) {
    QByteArray frame;
    QDataStream out(&frame, QIODevice::WriteOnly);
    out << quint32(body.size());
    return frame + body;
}

// Builds a message body field by field instead of through SingleInstance::encode(), so a test can
// write values that contradict each other. count is separate from urls for that reason: 3 can be
// announced while one url follows.
QByteArray body(quint32 magic, quint32 version, const QString& token, quint32 count, const QStringList& urls) {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // A fixed stream version keeps the encoding the same whichever Qt release builds the test.
    out.setVersion(QDataStream::Qt_6_4);
    out << magic << version << false << token << count;
    for (const QString& url : urls) out << url;
    return bytes;
}

}  // namespace

class SingleInstanceTest : public QObject {
    Q_OBJECT
private slots:
    void secondProcessHandsOver();
    void staleSocketIsTakenOver();
    void liveSocketIsLeftAlone();
    void quittingInstanceIsWaitedFor();
    void messageBounds_data();
    void messageBounds();
    void startMessage_data();
    void startMessage();
    void bundleStartsOnceAndHandsOver();

private:
    // Shared by the tests in this class, which is why each uses a socket name of its own. The
    // folder and anything left in it go away with the object.
    QTemporaryDir folder_;
};

void SingleInstanceTest::secondProcessHandsOver() {
    const QString path = folder_.filePath("a.socket");
    SingleInstance primary(path);
    QCOMPARE(primary.start({}), SingleInstance::Role::primary);
    // The mask keeps only the read and write bits for other users, and both have to be clear.
    QCOMPARE(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::WriteOther), QFile::Permissions());
    // The spy is in place before the child starts, so a quick hand-over cannot be missed.
    QSignalSpy received(&primary, &SingleInstance::received);
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_TEST_SOCKET", path);
    environment.insert("ORVANE_TEST_CLIENT", "1");
    environment.insert("XDG_ACTIVATION_TOKEN", "token-123");
    second.setProcessEnvironment(environment);
    // This starts the same test program again. ORVANE_TEST_CLIENT in its environment sends main()
    // to runAsClient() instead of the test run.
    second.start(QCoreApplication::applicationFilePath(), {"orvane-tools://open?tool=board", "orvane-tools://running"});
    QVERIFY(second.waitForStarted());
    // The client blocks while it waits for our answer, so keep our loop turning.
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    // (waitForFinished() answers false for a child that has already ended.)
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const HandOver message = received[0][0].value<HandOver>();
    QCOMPARE(message.urls, (QStringList{"orvane-tools://open?tool=board", "orvane-tools://running"}));
    QCOMPARE(message.activationToken, QStringLiteral("token-123"));
}

void SingleInstanceTest::staleSocketIsTakenOver() {
    const QString path = folder_.filePath("stale.socket");
    // A socket file nobody listens on any more.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    // The zeroed structure and the copy limit of one byte less than the field keep the path
    // terminated by a null.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path - 1);
    // Binding creates the file in the folder, and closing the descriptor does not remove it. That
    // leaves a path which exists but refuses connections, as after a crash.
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    QVERIFY(QFileInfo::exists(path));
    SingleInstance instance(path);
    QCOMPARE(instance.start({}), SingleInstance::Role::primary);
}

void SingleInstanceTest::liveSocketIsLeftAlone() {
    const QString path = folder_.filePath("live.socket");
    SingleInstance first(path);
    QCOMPARE(first.start({}), SingleInstance::Role::primary);
    // A second instance in the same process cannot be answered while we block,
    // so it must not take the socket over either: it ends up failing, not primary.
    SingleInstance second(path);
    second.setTakeOverWait(std::chrono::milliseconds(500));
    QVERIFY(second.start({{"orvane-tools://running"}, {}, false}) != SingleInstance::Role::primary);
    QVERIFY(QFileInfo::exists(path));
}

void SingleInstanceTest::quittingInstanceIsWaitedFor() {
    const QString path = folder_.filePath("quitting.socket");
    auto first = std::make_unique<SingleInstance>(path);
    QCOMPARE(first->start({}), SingleInstance::Role::primary);
    first->stopAccepting();
    // Stands in for the socket while the first quits; it answers nothing, so
    // its connections count the later start's attempts.
    QLocalServer refusing;
    QVERIFY(refusing.listen(path));
    int attempts = 0;
    connect(&refusing, &QLocalServer::newConnection, &refusing, [&] {
        while (QLocalSocket* socket = refusing.nextPendingConnection()) {
            ++attempts;
            socket->abort();
            socket->deleteLater();
        }
    });
    QProcess second;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("ORVANE_TEST_SOCKET", path);
    environment.insert("ORVANE_TEST_CLIENT", "1");
    second.setProcessEnvironment(environment);
    second.start(QCoreApplication::applicationFilePath(), {"orvane-tools://running"});
    QVERIFY(second.waitForStarted());
    // Failed hand-overs while the first lives make it try again, not take over.
    QTRY_VERIFY_WITH_TIMEOUT(attempts >= 3, 10000);
    QCOMPARE(second.state(), QProcess::Running);
    refusing.close();
    first.reset();  // the first instance has gone
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitCode(), 6);  // primary, having waited
}

void SingleInstanceTest::messageBounds_data() {
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<bool>("valid");
    // Rows that are meant to fail for another reason use this value too, so the magic is not what
    // gets them refused.
    const quint32 magic = 0x4f525654;
    QTest::newRow("good") << frameOf(body(magic, 1, "t", 1, {"orvane-tools://running"})) << true;
    QTest::newRow("no urls") << frameOf(body(magic, 1, "", 0, {})) << true;
    QTest::newRow("bad magic") << frameOf(body(1, 1, "t", 0, {})) << false;
    QTest::newRow("other version") << frameOf(body(magic, 2, "t", 0, {})) << false;
    QTest::newRow("count beyond the limit") << frameOf(body(magic, 1, "t", 65, {})) << false;
    // Three urls are announced and one is written, so the data runs out at the second.
    QTest::newRow("count lies") << frameOf(body(magic, 1, "t", 3, {"a"})) << false;
    // The count matches and the url is complete, so its 8193 characters are the only thing to
    // refuse.
    QTest::newRow("url too long") << frameOf(body(magic, 1, "t", 1, {QString(8193, 'a')})) << false;
    // The extra byte is added before framing, so the length prefix counts it and agrees with the
    // data. The surplus shows only once the fields have been read.
    QTest::newRow("trailing bytes") << frameOf(body(magic, 1, "t", 0, {}) + "x") << false;
    // The prefix claims 255 bytes but 19 follow: 4 for the magic, 4 for the version, 1 for the
    // flag, 6 for the token "t" and 4 for the count.
    QTest::newRow("length lies") << QByteArray::fromHex("000000ff") + body(magic, 1, "t", 0, {}) << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void SingleInstanceTest::messageBounds() {
    QFETCH(QByteArray, frame);
    QFETCH(bool, valid);
    QCOMPARE(SingleInstance::decode(frame).has_value(), valid);
    // A valid frame must survive decoding, encoding and decoding again. The messages are compared,
    // not the bytes.
    if (valid)
        QCOMPARE(SingleInstance::decode(SingleInstance::encode(*SingleInstance::decode(frame))),
                 SingleInstance::decode(frame));
}

void SingleInstanceTest::startMessage_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<int>("dropped");
    const QString longest = "orvane-tools://open?tool=" + QString(8192 - 25, 'a');
    const QString tooLong = longest + "a";
    QStringList many;
    for (int i = 0; i < 65; ++i) many << QStringLiteral("orvane-tools://open?tool=t%1").arg(i);
    QTest::newRow("no links: the main window") << QStringList{"--popover"} << QStringList{} << 0;
    QTest::newRow("other schemes are not ours")
        << QStringList{"https://x", "orvane-tools://running"} << QStringList{"orvane-tools://running"} << 0;
    QTest::newRow("at the bound") << QStringList{longest} << QStringList{longest} << 0;
    QTest::newRow("over the bound: dropped, main window") << QStringList{tooLong} << QStringList{} << 1;
    QTest::newRow("the others stay") << QStringList{tooLong, "orvane-tools://running"}
                                     << QStringList{"orvane-tools://running"} << 1;
    QTest::newRow("beyond the count") << many << many.mid(0, 64) << 1;
}

void SingleInstanceTest::startMessage() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, urls);
    QFETCH(int, dropped);
    QStringList left;
    const HandOver message = SingleInstance::messageFor(arguments, QString(2000, 't'), &left);
    QCOMPARE(message.urls, urls);
    QCOMPARE(message.showMainWindow, urls.isEmpty());
    QCOMPARE(left.size(), dropped);
    QVERIFY(message.activationToken.isEmpty());  // too long to be taken
    // Whatever a start sends, the first instance accepts.
    QVERIFY(SingleInstance::decode(SingleInstance::encode(message)).has_value());
}

void SingleInstanceTest::bundleStartsOnceAndHandsOver() {
    const QString app = QStringLiteral(ORVANE_BUNDLE_EXECUTABLE);
    QTemporaryDir home;
    QDir(home.path()).mkpath(".local/share/OrvaneTools");
    QDir(home.path()).mkpath("runtime");
    QFile::setPermissions(home.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // No catalog source, so the link's refresh stays on this machine.
    QFile preferences(home.filePath(".local/share/OrvaneTools/preferences.json"));
    QVERIFY(preferences.open(QIODevice::WriteOnly));
    preferences.write(R"({"sources": [], "enableGitHubReleaseFallback": false, "autoCheckUpdates": false})");
    preferences.close();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("HOME", home.path());
    environment.insert("XDG_DATA_HOME", home.filePath(".local/share"));
    environment.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
    environment.insert("QT_QPA_PLATFORM", "xcb");  // on our virtual display, which has no tray
    environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + home.filePath("no-bus"));
    QProcess first;
    first.setProcessEnvironment(environment);
    first.start(app, {});
    QVERIFY(first.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(home.filePath("runtime/orvane-tools.socket")), 10000);
    QVERIFY(!first.waitForFinished(500));  // it keeps running
    QProcess second;
    second.setProcessEnvironment(environment);
    second.start(app, {"orvane-tools://open?tool=pintra"});
    QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 10000);
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QCOMPARE(first.state(), QProcess::Running);
    // A link beyond our bound is dropped, not a reason to fail the hand-over.
    QProcess longLink;
    longLink.setProcessEnvironment(environment);
    longLink.start(app, {"orvane-tools://open?tool=" + QString(9000, 'a')});
    QTRY_COMPARE_WITH_TIMEOUT(longLink.state(), QProcess::NotRunning, 10000);
    QCOMPARE(longLink.exitCode(), 0);
    const QString longLinkErrors = QString::fromUtf8(longLink.readAllStandardError());
    QCOMPARE(longLinkErrors.count('\n'), 1);
    QVERIFY(longLinkErrors.startsWith(QStringLiteral("已忽略 1 个过长或过多的链接")));
    QCOMPARE(first.state(), QProcess::Running);
    QVERIFY(first.readAllStandardError().contains("未检测到系统托盘，已改用主窗口"));
    // SIGTERM quits as the menu does: a normal end.
    first.terminate();
    QTRY_COMPARE_WITH_TIMEOUT(first.state(), QProcess::NotRunning, 10000);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
}

int main(int argc, char** argv) {
    // Checked before anything else: the child needs no display of its own and must not run the
    // tests again, which would start further children.
    if (qEnvironmentVariableIsSet("ORVANE_TEST_CLIENT")) {
        QCoreApplication application(argc, argv);
        return runAsClient();
    }
    orvane::testing::VirtualSession session;
    if (!session.start(true, false)) {
        std::fprintf(stderr, "%s\n", qPrintable(session.errorText()));
        return 1;
    }
    QCoreApplication application(argc, argv);
    // The spy stores each HandOver in a QVariant, so the type is registered before any test
    // creates one.
    qRegisterMetaType<HandOver>();
    SingleInstanceTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "single_instance_test.moc"
