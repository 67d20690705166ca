#pragma once
// The app's notifications (updates available, automatic updates done, idle
// apps quit, test, still running after its window closed) and the click that
// routes back to a deep link.
// It posts only when the app runs from its bundle and the center may post.
// GUI thread only; callbacks arrive on the GUI thread, never inside the call.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "app/app/notification_center.hpp"
#include "core/platform/clock.hpp"

namespace orvane::app {

struct UpdateAnnouncement {
    QString id;
    QString name;
    QString version;
};

class UpdateNotificationService : public QObject {
    Q_OBJECT
public:
    // `center` may be null (nothing is ever posted); it is not owned.
    UpdateNotificationService(NotificationCenter* center, bool runsFromAppBundle,
                              std::shared_ptr<const platform::Clock> clock, QObject* parent = nullptr);

    std::function<void(const QString& deepLink)> onDeepLinkActivated;

    bool runsFromAppBundle() const { return runsFromAppBundle_; }

    void requestAuthorizationIfNeeded(std::function<void(bool)> answer);
    void postUpdatesAvailable(const std::vector<UpdateAnnouncement>& tools, std::function<void()> done = {});
    void postAutoUpdated(const QStringList& names, std::function<void()> done = {});
    void postIdleAutoQuit(const QStringList& names, std::int64_t minutes, std::function<void()> done = {});
    // True only when the server took the test notification.
    void postTestNotification(std::function<void(bool)> done);
    // `done` gets whether the server took it.
    void postStillRunning(const QString& text, std::function<void(bool)> done);

    // The requests the posts build, for tests and for the posts themselves.
    static NotificationRequest updatesAvailableRequest(const std::vector<UpdateAnnouncement>& tools, double now);
    static NotificationRequest autoUpdatedRequest(const QStringList& names, double now);
    static NotificationRequest idleAutoQuitRequest(const QStringList& names, std::int64_t minutes, double now);
    static NotificationRequest testRequest();
    // A click shows the main window.
    static NotificationRequest stillRunningRequest(const QString& text);
    // prefix + seconds in the shortest form that reads back the same, always with ".".
    static QString timeIdentifier(const QString& prefix, double secondsSince1970);
    // Whether the executable lies in <name>.app/Contents/MacOS (any letter case of "app").
    static bool isInAppBundle(const QString& executablePath);

private:
    void postChecked(const NotificationRequest& request, std::function<void(bool posted)> done);
    double nowSeconds() const;

    QPointer<NotificationCenter> center_;
    bool runsFromAppBundle_;
    std::shared_ptr<const platform::Clock> clock_;
};

}  // namespace orvane::app
