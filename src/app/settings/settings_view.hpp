#pragma once
// The settings window's content: three tabs ("通用", "软件源", "开发者") over
// the store's preferences. Every control shows its field as the store holds
// it and writes only when the user acts on it (a click, a chosen option):
// assign the one field, save the whole record, then the control's follow-up.
// Showing the window, or a change made elsewhere, saves nothing.
// Main thread only.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "core/models/preferences.hpp"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QVBoxLayout;

namespace orvane::app {

class BackupsStepper;
class FormSection;
class SwitchButton;
class ToolsHubStore;

class SettingsView : public QWidget {
    Q_OBJECT

public:
    using Now = std::function<std::chrono::system_clock::time_point()>;

    // `now` stamps the idle clock tick after an idle setting changes.
    explicit SettingsView(ToolsHubStore& store, Now now = {}, QWidget* parent = nullptr);

    // Shows every control as the store holds it now; emits nothing.
    void sync();

    QTabWidget* tabs() const { return tabs_; }

private:
    QWidget* buildGeneralTab();
    QWidget* buildSourcesTab();
    QWidget* buildDeveloperTab();
    void syncSources();
    void syncWorkspaces();
    void addSource();
    // Assigns one field, saves the whole record, then runs the follow-up, which
    // also runs when the save failed (the store shows that failure itself).
    void write(const std::function<void(AppPreferences&)>& assign, const std::function<void()>& followUp = {});

    QPointer<ToolsHubStore> store_;
    Now now_;
    QTabWidget* tabs_;

    // general
    SwitchButton* autoCheck_ = nullptr;
    QWidget* intervalRow_ = nullptr;
    QComboBox* interval_ = nullptr;
    SwitchButton* notify_ = nullptr;
    SwitchButton* autoUpdateIdle_ = nullptr;
    SwitchButton* idleQuit_ = nullptr;
    QWidget* idleDurationRow_ = nullptr;
    QComboBox* idleDuration_ = nullptr;
    SwitchButton* preferUser_ = nullptr;
    BackupsStepper* stepper_ = nullptr;
    QLabel* backupSize_ = nullptr;
    QPushButton* clearBackups_ = nullptr;

    // sources
    FormSection* sourcesSection_ = nullptr;
    std::vector<QWidget*> sourceRows_;
    QLineEdit* newSourceName_ = nullptr;
    QLineEdit* newSourceURL_ = nullptr;
    QPushButton* addSource_ = nullptr;
    SwitchButton* releaseFallback_ = nullptr;

    // developer
    SwitchButton* developerMode_ = nullptr;
    FormSection* rootsSection_ = nullptr;
    QLabel* noRoots_ = nullptr;
    QWidget* noRootsRow_ = nullptr;
    std::vector<QWidget*> rootRows_;
};

}  // namespace orvane::app
