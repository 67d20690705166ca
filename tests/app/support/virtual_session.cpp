/*
 * Gives a test process its own X display and D-Bus session bus. start() launches each server,
 * reads from its first output line where it can be reached and exports that to this process's
 * environment, so it must run before anything connects to either. The destructor ends both
 * servers.
 */
#include "app/support/virtual_session.hpp"

#include <QFile>
#include <QThread>

namespace orvane::testing {

namespace {
// The first line a child prints on standard output, within 10 s.
QString firstLine(QProcess& process) {
    // waitForReadyRead() may return with half a line, so the loop asks for a whole one. Empty text
    // comes back when nothing was printed.
    for (int i = 0; i < 100 && !process.canReadLine(); ++i) process.waitForReadyRead(100);
    return QString::fromUtf8(process.readLine()).trimmed();
}
}  // namespace

bool VirtualSession::start(bool display, bool bus) {
    if (display) {
        // -displayfd 1: the server picks a free display and prints its number.
        xvfb_.start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                     QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!xvfb_.waitForStarted(5000)) {
            error_ = QStringLiteral("Xvfb did not start");
            return false;
        }
        const QString number = firstLine(xvfb_);
        if (number.isEmpty()) {
            error_ = QStringLiteral("Xvfb gave no display");
            return false;
        }
        // A printed 99 becomes ":99".
        display_ = QStringLiteral(":") + number;
        qputenv("DISPLAY", display_.toUtf8());
    }
    if (bus) {
        const QString config = folder_.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) return false;
        // Nothing can be activated on it: only what a test registers exists.
        file.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
            "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
            "<listen>unix:dir=" +
            folder_.path().toUtf8() +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
            "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
        // Closing flushes the text to the file before the daemon reads it.
        file.close();
        // --nofork keeps the daemon a direct child, so that the destructor can end it. unix:dir
        // lets it choose the socket name, which is why the address is read back.
        bus_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config,
                                                   QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        // On a failure here a display started above keeps running until the destructor.
        if (!bus_.waitForStarted(5000)) {
            error_ = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        busAddress_ = firstLine(bus_);
        if (busAddress_.isEmpty()) {
            error_ = QStringLiteral("dbus-daemon gave no address");
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
    }
    return true;
}

VirtualSession::~VirtualSession() {
    for (QProcess* process : {&bus_, &xvfb_}) {
        if (process->state() == QProcess::NotRunning) continue;
        process->terminate();
        // A server that ignores terminate() is killed after 3 s, so it does not outlive the test.
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }
}

}  // namespace orvane::testing
