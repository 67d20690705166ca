#pragma once
// The desktop's tray host as Qt finds it over D-Bus: a StatusNotifierWatcher
// on the private session bus of a VirtualSession, answering from a thread of
// its own so Qt's blocking calls to it return. Create it after the
// application object, before anything asks for a tray.

#include <QDBusMessage>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

namespace orvane::testing {

class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    // The bus names of the items registered so far.
    QStringList items() const;

public slots:
    void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message);
    void RegisterStatusNotifierHost(const QString&) {}

private:
    mutable QMutex mutex_;
    QStringList registered_;
};

class FakeTrayHost {
public:
    explicit FakeTrayHost(const QString& busAddress);
    ~FakeTrayHost();
    FakeTrayHost(const FakeTrayHost&) = delete;
    FakeTrayHost& operator=(const FakeTrayHost&) = delete;

    FakeStatusNotifierWatcher& watcher() { return *watcher_; }

private:
    QThread thread_;
    FakeStatusNotifierWatcher* watcher_;
};

}  // namespace orvane::testing
