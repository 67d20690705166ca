/*
 * Filters opened URLs down to the app's own scheme and passes them to the handler, or queues up to
 * kMaxQueued of them until setOnOpenURLs installs one.
 */
#include "app/app/app_delegate.hpp"

#include <QUrl>

namespace orvane::app {

bool AppDelegate::isOurScheme(const QString& url) {
    const int colon = url.indexOf(u':');
    return colon > 0 && url.left(colon).compare(QStringLiteral("orvane-tools"), Qt::CaseInsensitive) == 0;
}

void AppDelegate::setOnOpenURLs(std::function<void(const QStringList&)> handler) {
    onOpenURLs_ = std::move(handler);
    if (!onOpenURLs_ || queued_.isEmpty()) return;
    // Emptied before the call, so a handler that calls back into this object is not given the same
    // URLs twice.
    const QStringList waiting = std::exchange(queued_, {});
    onOpenURLs_(waiting);
}

void AppDelegate::openURLs(const QStringList& urls) {
    QStringList ours;
    for (const QString& url : urls) {
        if (isOurScheme(url)) ours << url;
    }
    if (ours.isEmpty()) return;
    if (onOpenURLs_) {
        onOpenURLs_(ours);
        return;
    }
    for (const QString& url : ours) {
        if (queued_.size() >= kMaxQueued) break;
        queued_ << url;
    }
    emit urlsWaiting();
}

}  // namespace orvane::app
