#include "app/app/qt_main_queue.hpp"

#include <QMetaObject>
#include <QTimer>
#include <algorithm>

namespace orvane::app {

void QtMainQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) {
    QObject* context = context_.data();
    if (!context) return;
    const auto wait = std::max(delay, std::chrono::milliseconds(0));
    // The timer must be started on the GUI thread; a queued call gets there first.
    QMetaObject::invokeMethod(
        context,
        [context, wait, block = std::move(block)]() mutable {
            QTimer::singleShot(wait, Qt::PreciseTimer, context, std::move(block));
        },
        Qt::QueuedConnection);
}

}  // namespace orvane::app
