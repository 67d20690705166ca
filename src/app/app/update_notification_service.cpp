#include "app/app/update_notification_service.hpp"

#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QUuid>
#include <charconv>

namespace orvane::app {

namespace {
// Separates names in the bodies, so three names read A、B、C.
const QString kJoiner = QStringLiteral("、");
}

// A null clock falls back to the system clock, so nowSeconds can use clock_ without a check. The
// center is held through a QPointer, which turns null if the center is destroyed; the posting path
// checks for that.
UpdateNotificationService::UpdateNotificationService(NotificationCenter* center, bool runsFromAppBundle,
                                                     std::shared_ptr<const platform::Clock> clock, QObject* parent)
    : QObject(parent),
      center_(center),
      runsFromAppBundle_(runsFromAppBundle),
      clock_(clock ? std::move(clock) : platform::systemClock()) {
    if (center_ && runsFromAppBundle_) {
        // The handler is looked up at click time, so it may be set after construction. Passing
        // this as the context ends the connection with the service.
        connect(center_, &NotificationCenter::activated, this, [this](const QString& deepLink) {
            if (onDeepLinkActivated && !deepLink.isEmpty()) onDeepLinkActivated(deepLink);
        });
    }
}

// A relative path is first made absolute and ".." parts are folded. For
// /Applications/Foo.app/Contents/MacOS/foo there are 5 parts: index 3 is MacOS, 2 is Contents and
// 1 is Foo.app, so the answer is true.
bool UpdateNotificationService::isInAppBundle(const QString& executablePath) {
    // By name only: <name>.app/Contents/MacOS/<executable>.
    const QStringList parts =
        QDir::cleanPath(QFileInfo(executablePath).absoluteFilePath()).split(u'/', Qt::SkipEmptyParts);
    // The checks below read back to index n - 4, so fewer than four parts must stop here.
    if (parts.size() < 4) return false;
    const qsizetype n = parts.size();
    // MacOS and Contents must match in case. The size check turns away a folder named just ".app",
    // which has no name before the suffix.
    return parts[n - 2] == QStringLiteral("MacOS") && parts[n - 3] == QStringLiteral("Contents") &&
           parts[n - 4].toLower().endsWith(QStringLiteral(".app")) && parts[n - 4].size() > 4;
}

QString UpdateNotificationService::timeIdentifier(const QString& prefix, double secondsSince1970) {
    char buffer[64];
    // Without a precision, to_chars writes the shortest digits that read back to the same double,
    // and it ignores the locale, so the separator is a point.
    auto written = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970, std::chars_format::fixed);
    // to_chars adds no terminating null, so the length comes from the end pointer.
    QString number = QString::fromLatin1(buffer, int(written.ptr - buffer));
    // A whole number comes out without a point: 1700000000 becomes 1700000000.0, while
    // 1700000000.25 stays as it is.
    if (!number.contains(u'.')) number += QStringLiteral(".0");
    return prefix + number;
}

double UpdateNotificationService::nowSeconds() const {
    using namespace std::chrono;
    // The fraction of a second is kept, so two requests of one kind made within the same second
    // normally still get different identifiers.
    return duration<double>(clock_->now().time_since_epoch()).count();
}

// One tool gets its name, version and a link to itself; several get a count and the link that
// updates all. An empty list would take the second branch with a count of 0, which is why
// postUpdatesAvailable stops it earlier.
NotificationRequest UpdateNotificationService::updatesAvailableRequest(const std::vector<UpdateAnnouncement>& tools,
                                                                       double now) {
    NotificationRequest request;
    request.identifier = timeIdentifier(QStringLiteral("orvane.updates."), now);
    request.playsSound = true;
    if (tools.size() == 1) {
        const UpdateAnnouncement& tool = tools.front();
        request.title = tool.name + QStringLiteral(" 有新版本");
        request.body =
            QStringLiteral("最新版本 v") + tool.version + QStringLiteral(" 已发布，点击在 Orvane Tools 中一键更新。");
        // The id is percent-encoded so a link never carries another query item.
        request.deepLink =
            QStringLiteral("orvane-tools://open?tool=") + QString::fromLatin1(QUrl::toPercentEncoding(tool.id));
        return request;
    }
    const QString count = QString::number(tools.size());
    QStringList names;
    // At most three names are listed, and the total is added only from four tools on. Five tools
    // give "A、B、C 等 5 款工具", while three are simply named.
    for (std::size_t i = 0; i < tools.size() && i < 3; ++i) names << tools[i].name;
    request.title = QStringLiteral("发现 ") + count + QStringLiteral(" 款工具可更新");
    request.body = names.join(kJoiner);
    if (tools.size() >= 4) request.body += QStringLiteral(" 等 ") + count + QStringLiteral(" 款工具");
    request.body += QStringLiteral(" 有新版本，点击可一键全部更新。");
    request.deepLink = QStringLiteral("orvane-tools://update-all");
    return request;
}

// Unlike the updates request this lists every name, however many there are, and leaves playsSound
// at its default.
NotificationRequest UpdateNotificationService::autoUpdatedRequest(const QStringList& names, double now) {
    NotificationRequest request;
    request.identifier = timeIdentifier(QStringLiteral("orvane.autoupdated."), now);
    request.title = QStringLiteral("已完成后台自动更新");
    request.body =
        QStringLiteral("已静默更新：") + names.join(kJoiner) + QStringLiteral("（历史版本已自动备份，可随时回滚）");
    request.deepLink = QStringLiteral("orvane-tools://discover");
    return request;
}

NotificationRequest UpdateNotificationService::idleAutoQuitRequest(const QStringList& names, std::int64_t minutes,
                                                                   double now) {
    NotificationRequest request;
    request.identifier = timeIdentifier(QStringLiteral("orvane.idlequit."), now);
    request.title = QStringLiteral("已自动退出闲置应用");
    request.body = names.join(kJoiner) + QStringLiteral(" 超过 ") + QString::number(minutes) +
                   QStringLiteral(" 分钟未使用，已优雅关闭以释放资源。");
    request.deepLink = QStringLiteral("orvane-tools://running");
    return request;
}

NotificationRequest UpdateNotificationService::testRequest() {
    NotificationRequest request;
    // A random UUID takes the place of the time, so this builder needs no clock and repeated tests
    // do not share an identifier.
    request.identifier = QStringLiteral("orvane.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.title = QStringLiteral("Orvane Tools 更新提醒已就绪");
    request.body = QStringLiteral("当Pintra画板、Fennic等应用发布新版本时，你将在这里收到通知并可一键更新。");
    request.playsSound = true;
    request.deepLink = QStringLiteral("orvane-tools://discover");
    return request;
}

NotificationRequest UpdateNotificationService::stillRunningRequest(const QString& text) {
    NotificationRequest request;
    request.identifier = QStringLiteral("orvane.background");
    request.title = QStringLiteral("Orvane Tools");
    request.body = text;
    request.deepLink = QStringLiteral("orvane-tools://discover");
    return request;
}

// The refusal is queued, so the caller's code is not re-entered before this returns. A queued
// answer is dropped if the service is destroyed first. The answer is called without a check, so it
// must hold a function.
void UpdateNotificationService::requestAuthorizationIfNeeded(std::function<void(bool)> answer) {
    if (!runsFromAppBundle_ || !center_) {
        QMetaObject::invokeMethod(
            this, [answer = std::move(answer)] { answer(false); }, Qt::QueuedConnection);
        return;
    }
    center_->mayPost(std::move(answer));
}

void UpdateNotificationService::postChecked(const NotificationRequest& request, std::function<void(bool)> done) {
    requestAuthorizationIfNeeded([this, guard = QPointer(this), request, done = std::move(done)](bool allowed) {
        // The answer may arrive after the service or the center is gone. The guard has to be
        // tested first, because center_ is reached through this.
        if (!guard || !allowed || !center_) {
            if (done) done(false);
            return;
        }
        // The inner callback captures only done, so it stays valid even if the service dies while
        // the post is under way.
        center_->post(request, [done](bool posted) {
            if (done) done(posted);
        });
    });
}

void UpdateNotificationService::postUpdatesAvailable(const std::vector<UpdateAnnouncement>& tools,
                                                     std::function<void()> done) {
    if (tools.empty() || !runsFromAppBundle_) {
        // Nothing is posted, yet done still runs, from the event loop, so a caller waiting for it
        // can go on.
        if (done) QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    postChecked(updatesAvailableRequest(tools, nowSeconds()), [done](bool) {
        if (done) done();
    });
}

void UpdateNotificationService::postAutoUpdated(const QStringList& names, std::function<void()> done) {
    if (names.isEmpty() || !runsFromAppBundle_) {
        if (done) QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    postChecked(autoUpdatedRequest(names, nowSeconds()), [done](bool) {
        if (done) done();
    });
}

void UpdateNotificationService::postIdleAutoQuit(const QStringList& names, std::int64_t minutes,
                                                 std::function<void()> done) {
    if (names.isEmpty() || !runsFromAppBundle_) {
        if (done) QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
        return;
    }
    postChecked(idleAutoQuitRequest(names, minutes, nowSeconds()), [done](bool) {
        if (done) done();
    });
}

void UpdateNotificationService::postTestNotification(std::function<void(bool)> done) {
    // No bundle check is needed here: requestAuthorizationIfNeeded answers false outside a bundle,
    // and done then receives that false.
    postChecked(testRequest(), std::move(done));
}

void UpdateNotificationService::postStillRunning(const QString& text, std::function<void(bool)> done) {
    postChecked(stillRunningRequest(text), std::move(done));
}

}  // namespace orvane::app
