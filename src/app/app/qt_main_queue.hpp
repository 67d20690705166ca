#pragma once
// The core's main queue on Qt's event loop: blocks posted from any thread run
// on the GUI thread (the engine's relaunch reopens through it).

#include <QObject>
#include <QPointer>

#include "core/platform/main_queue.hpp"

namespace orvane::app {

class QtMainQueue final : public platform::MainQueue {
public:
    // `context` lives on the GUI thread; blocks posted after it is gone are dropped.
    explicit QtMainQueue(QObject* context) : context_(context) {}

    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block) override;

private:
    QPointer<QObject> context_;
};

}  // namespace orvane::app
