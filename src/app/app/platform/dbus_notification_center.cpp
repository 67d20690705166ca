#include "app/app/platform/dbus_notification_center.hpp"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QPointer>
#include <QVariantMap>

#include "app/app/shown_text.hpp"

namespace orvane::app {

namespace {
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
}

DBusNotificationCenter::DBusNotificationCenter(QDBusConnection connection, QObject* parent)
    : NotificationCenter(parent), connection_(std::move(connection)) {
    // Any sender may emit these; the slots check who did.
    connection_.connect(QString(), QString::fromLatin1(kPath), kInterface, QStringLiteral("ActionInvoked"), this,
                        SLOT(onActionInvoked(QDBusMessage)));
    connection_.connect(QString(), QString::fromLatin1(kPath), kInterface, QStringLiteral("NotificationClosed"), this,
                        SLOT(onNotificationClosed(QDBusMessage)));
}

void DBusNotificationCenter::mayPost(std::function<void(bool)> answer) {
    bool possible = false;
    if (connection_.isConnected()) {
        QDBusConnectionInterface* bus = connection_.interface();
        const QString name = QString::fromLatin1(kService);
        if (bus && bus->isServiceRegistered(name).value()) {
            possible = true;
        } else if (bus) {
            // A server that is not running still counts if the bus can start it on demand.
            const QDBusReply<QStringList> activatable = bus->call(QStringLiteral("ListActivatableNames"));
            possible = activatable.isValid() && activatable.value().contains(name);
        }
    }
    // Queued, so the answer never arrives inside the call, and it is dropped if this object is
    // destroyed first.
    QMetaObject::invokeMethod(
        this, [answer = std::move(answer), possible] { answer(possible); }, Qt::QueuedConnection);
}

// With a remembered answer, next runs at once, inside the call; otherwise it runs when the server
// replies or the call fails, with a limit of 5 seconds.
void DBusNotificationCenter::withCapabilities(std::function<void(bool)> next) {
    if (bodyMarkup_) {
        next(*bodyMarkup_);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       kInterface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, next = std::move(next)](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<QStringList> reply = *w;
                w->deleteLater();
                // Unknown capabilities: escaping is the safe side.
                const bool markup = reply.isError() || reply.value().contains(QStringLiteral("body-markup"));
                // Only a real reply is remembered. After an error this one post is escaped and the
                // next post asks again.
                if (!reply.isError()) bodyMarkup_ = markup;
                next(markup);
            });
}

void DBusNotificationCenter::post(const NotificationRequest& request, std::function<void(bool)> done) {
    withCapabilities([this, guard = QPointer(this), request, done = std::move(done)](bool markup) {
        if (guard) send(request, markup, done);
    });
}

void DBusNotificationCenter::send(const NotificationRequest& request, bool bodyMarkup, std::function<void(bool)> done) {
    QVariantMap hints;
    if (request.playsSound) {
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    } else {
        hints.insert(QStringLiteral("suppress-sound"), true);
    }
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("com.orvane.tools"));
    hints.insert(QStringLiteral("x-orvane-identifier"), request.identifier);
    // Names and versions in the texts come from catalogs and bundles.
    const QString title = shownText(request.title);
    const QString shownBody = shownText(request.body, true);
    const QString body = bodyMarkup ? shownBody.toHtmlEscaped() : shownBody;
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                       kInterface, QStringLiteral("Notify"));
    call << QStringLiteral("Orvane Tools") << uint(0) << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(call, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, link = request.deepLink, done = std::move(done)](QDBusPendingCallWatcher* w) {
                QDBusPendingReply<uint> reply = *w;
                w->deleteLater();
                if (reply.isError()) {
                    if (done) done(false);
                    return;
                }
                const uint id = reply.value();
                links_.insert(id, link);
                order_.append(id);
                while (order_.size() > kMaxKnownIds) links_.remove(order_.takeFirst());
                if (done) done(true);
            });
}

void DBusNotificationCenter::onActionInvoked(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() != 2) return;
    const uint id = arguments[0].toUInt();
    auto found = links_.constFind(id);
    // These signals also report other programs' notifications; unknown ids leave here, before the
    // blocking call that asks for the owner.
    if (found == links_.constEnd()) return;
    // Only the server itself may say a notification was clicked.
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus) return;
    const QDBusReply<QString> owner = bus->serviceOwner(QString::fromLatin1(kService));
    if (!owner.isValid() || owner.value() != message.service()) return;
    // Copied first, because a receiver of the signal could cause links_ to change and invalidate
    // the iterator.
    const QString link = found.value();
    emit activated(link);
}

void DBusNotificationCenter::onNotificationClosed(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.isEmpty()) return;
    QDBusConnectionInterface* bus = connection_.interface();
    if (!bus) return;
    const QDBusReply<QString> owner = bus->serviceOwner(QString::fromLatin1(kService));
    if (!owner.isValid() || owner.value() != message.service()) return;
    const uint id = arguments[0].toUInt();
    // Removed from both containers, so a closed notification no longer uses up a place under the
    // limit.
    links_.remove(id);
    order_.removeAll(id);
}

}  // namespace orvane::app
