#pragma once
// The store's dialogs: a confirmation, a save panel and a folder panel. The
// app shows them window-modal over the main window; tests preset the answers.
// Answers always arrive later, on the GUI thread, never inside the call.

#include <QString>
#include <functional>
#include <optional>

namespace orvane::app {

struct Confirmation {
    QString title;
    QString text;
    QString acceptLabel;  // the action's name; Cancel is the default button
};

class PanelService {
public:
    virtual ~PanelService() = default;

    virtual void confirm(const Confirmation& question, std::function<void(bool accepted)> answer) = 0;
    // A file to write; none when cancelled.
    virtual void chooseSaveFile(const QString& title, const QString& proposedName,
                                std::function<void(std::optional<QString>)> answer) = 0;
    // One folder; none when cancelled.
    virtual void chooseFolder(const QString& title, std::function<void(std::optional<QString>)> answer) = 0;
};

}  // namespace orvane::app
