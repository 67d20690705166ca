#pragma once
// Where the app's notifications go: the desktop's notification server in the
// app, a recorder in tests. Pairs "may we post here?" with the post itself.
// GUI thread only; callbacks arrive on the GUI thread.

#include <QObject>
#include <QString>
#include <functional>

namespace orvane::app {

struct NotificationRequest {
    QString identifier;
    QString title;
    QString body;
    bool playsSound = false;
    QString deepLink;  // the one "deepLink" entry
};

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Whether posting can work now (a server is there or can be started).
    virtual void mayPost(std::function<void(bool)> answer) = 0;
    // Hands the request on; `done` gets whether the server took it.
    virtual void post(const NotificationRequest& request, std::function<void(bool)> done) = 0;

signals:
    // A click on one of our notifications, with its link.
    void activated(const QString& deepLink);
};

}  // namespace orvane::app
