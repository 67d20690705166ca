/*
 * Records the items that programs register over D-Bus. Calls reach the watcher on thread_ while a
 * test reads items() from its own thread, so mutex_ guards the list.
 */
#include "app/support/fake_tray_host.hpp"

#include <QDBusConnection>
#include <QMutexLocker>

namespace orvane::testing {

QStringList FakeStatusNotifierWatcher::items() const {
    QMutexLocker lock(&mutex_);
    return registered_;
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& service, const QDBusMessage& message) {
    QMutexLocker lock(&mutex_);
    // Qt registers by its unique bus name or by a service name of its own.
    registered_ << (service.startsWith('/') ? message.service() : service);
}

FakeTrayHost::FakeTrayHost(const QString& busAddress) : watcher_(new FakeStatusNotifierWatcher) {
    thread_.start();
    QDBusConnection bus = QDBusConnection::connectToBus(busAddress, QStringLiteral("watcher"));
    bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), watcher_, QDBusConnection::ExportAllContents);
    bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    watcher_->moveToThread(&thread_);
}

FakeTrayHost::~FakeTrayHost() {
    // The thread must have ended before the delete, as it may still be running a slot of the
    // watcher.
    thread_.quit();
    thread_.wait();
    delete watcher_;
}

}  // namespace orvane::testing
