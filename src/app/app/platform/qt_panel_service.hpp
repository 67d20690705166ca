#pragma once
// The store's dialogs as Qt shows them: window-modal over the main window
// (application-modal when there is none), Cancel the default button.

#include <QPointer>
#include <QWidget>
#include <functional>

#include "app/app/panel_service.hpp"

namespace orvane::app {

class QtPanelService final : public PanelService {
public:
    // `parent` gives the window the dialogs belong to (may give null).
    explicit QtPanelService(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

    void confirm(const Confirmation& question, std::function<void(bool)> answer) override;
    void chooseSaveFile(const QString& title, const QString& proposedName,
                        std::function<void(std::optional<QString>)> answer) override;
    void chooseFolder(const QString& title, std::function<void(std::optional<QString>)> answer) override;

private:
    std::function<QWidget*()> parent_;
};

}  // namespace orvane::app
