#pragma once
// A virtual X display (Xvfb) and a private D-Bus session bus for tests that
// need a real display or bus. Start both in main(), before the application
// object exists, so Qt connects to them; they end with the object.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orvane::testing {

class VirtualSession {
public:
    // Sets DISPLAY and DBUS_SESSION_BUS_ADDRESS for this process (and its children).
    bool start(bool display = true, bool bus = true);
    ~VirtualSession();

    const QString& display() const { return display_; }
    const QString& busAddress() const { return busAddress_; }
    QString errorText() const { return error_; }

private:
    QTemporaryDir folder_;
    QProcess xvfb_;
    QProcess bus_;
    QString display_;
    QString busAddress_;
    QString error_;
};

}  // namespace orvane::testing
