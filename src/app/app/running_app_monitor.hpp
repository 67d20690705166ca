#pragma once
// Launches, terminations and activation changes of apps, as the store's idle
// clock needs them. "Is the frontmost app known here?" goes with the events:
// where it is not (no X11 display), idle auto-quit quits nothing.
// Signals arrive on the GUI thread.

#include <QObject>
#include <QString>
#include <optional>
#include <string>

namespace orvane::app {

class RunningAppMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool frontmostKnown() const = 0;
    // Lower-cased bundle identifier of the app whose window is active; none
    // when unknown, when no app is active, or when it has no identifier.
    virtual std::optional<std::string> frontmostBundleId() const = 0;

signals:
    // An empty bundle id stands for an app without one.
    void didLaunch(const QString& bundleId);
    void didTerminate(const QString& bundleId);
    void didActivate(const QString& bundleId);
    void didDeactivate(const QString& bundleId);
};

}  // namespace orvane::app
