#pragma once
// Notifications through the desktop's org.freedesktop.Notifications server.
//
// A post may go out when the name has an owner or can be activated. Each
// post carries a default action; the server's id for it is kept with its
// link, and a click (ActionInvoked) counts only when it comes from the
// name's current owner and names one of our ids. Bodies are escaped when the
// server reads markup in them.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QHash>
#include <QString>
#include <optional>

#include "app/app/notification_center.hpp"

namespace orvane::app {

class DBusNotificationCenter final : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.Notifications";
    static constexpr const char* kPath = "/org/freedesktop/Notifications";
    static constexpr int kMaxKnownIds = 256;

    explicit DBusNotificationCenter(QDBusConnection connection = QDBusConnection::sessionBus(),
                                    QObject* parent = nullptr);

    void mayPost(std::function<void(bool)> answer) override;
    void post(const NotificationRequest& request, std::function<void(bool)> done) override;

    int knownIdCount() const { return links_.size(); }

private slots:
    void onActionInvoked(const QDBusMessage& message);
    void onNotificationClosed(const QDBusMessage& message);

private:
    void withCapabilities(std::function<void(bool bodyMarkup)> next);
    void send(const NotificationRequest& request, bool bodyMarkup, std::function<void(bool)> done);

    QDBusConnection connection_;
    QHash<uint, QString> links_;  // server id -> deep link
    QList<uint> order_;
    std::optional<bool> bodyMarkup_;
};

}  // namespace orvane::app
