#pragma once
// Where URLs opened with the app arrive (the command line of the first start,
// and every hand-over from a later start). Until the windows have wired a
// handler, links wait here in order (at most kMaxQueued; later ones are
// dropped), so the link a cold start was opened with is not lost.
// Links of any other scheme are dropped. GUI thread only.

#include <QObject>
#include <QStringList>
#include <functional>

namespace orvane::app {

class AppDelegate : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxQueued = 64;

    using QObject::QObject;

    // Installs the handler (replacing an earlier one) and hands it what waited.
    void setOnOpenURLs(std::function<void(const QStringList&)> handler);
    bool isWired() const { return static_cast<bool>(onOpenURLs_); }
    void openURLs(const QStringList& urls);
    const QStringList& queued() const { return queued_; }

    static bool isOurScheme(const QString& url);

signals:
    // Links were queued for want of a handler (the shell then opens a window).
    void urlsWaiting();

private:
    std::function<void(const QStringList&)> onOpenURLs_;
    QStringList queued_;
};

}  // namespace orvane::app
