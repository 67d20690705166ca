#pragma once
// The main window's detail column for one tool: a scrolling column of the
// header (identity, actions, channel picker), the live task of an action on
// the tool, and the installation, workspace, release-notes and history
// sections, each shown on its condition. Everything comes from the tool value
// and the store; every control calls the store and none is ever disabled
// (the store's per-tool guard turns a click on a busy tool into nothing).
//
// Updates: a new tool value rebuilds the sections; a progress report updates
// the live task in place; a preference or idle-clock change re-syncs the idle
// controls in place, under QSignalBlocker, so a sync never saves.
// Main thread only.

#include <QScrollArea>
#include <optional>
#include <vector>

#include "core/models/managed_tool.hpp"
#include "core/models/task_progress.hpp"

class QComboBox;
class QGridLayout;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QVBoxLayout;

namespace orvane::app {

class ToolsHubStore;
class StatusPill;
class SectionBox;

// The progress entry shown for a tool: the one under its id, else the one
// under its bundle id (a rollback reports under the restored bundle's id).
const ToolTaskProgress* activeTaskFor(const ToolsHubStore& store, const ManagedTool& tool);

// The live task section, updated in place by each report.
class LiveTaskSection : public QWidget {
    Q_OBJECT
public:
    explicit LiveTaskSection(QWidget* parent = nullptr);
    void show(const ToolTaskProgress& task);

private:
    QLabel* phase_;
    QLabel* percent_;
    QProgressBar* bar_;
    QLabel* message_;
    QPlainTextEdit* log_;
    std::vector<std::string> shownLines_;
};

// The idle picker's options in order; the first follows the global setting.
struct IdleOption {
    std::optional<std::int64_t> minutes;  // none: follow the global setting
    QString text;
};
std::vector<IdleOption> idleOptions(bool globalEnabled, std::int64_t globalMinutes);
// The option shown for a stored per-tool value: none stored → the first; a
// value of 0 or less → "永不自动退出"; a value not offered → -1 (nothing selected).
int idleOptionIndex(std::optional<std::int64_t> stored);

class ToolDetailView : public QScrollArea {
    Q_OBJECT
public:
    ToolDetailView(ToolsHubStore& store, ManagedTool tool, QWidget* parent = nullptr);

    const ManagedTool& tool() const { return tool_; }
    // A newer value of the shown tool (or another tool): rebuilds when it differs.
    void setTool(ManagedTool tool);

    // As narrow as the page can be laid out, so the column is never made
    // narrower than its content.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void placeActions();
    QWidget* buildHero();
    QWidget* buildInstalledSection(const InstalledAppRecord& app);
    QWidget* buildWorkspaceSection(const LocalWorkspaceProject& project);
    QWidget* buildReleaseNotesSection(const ReleaseChannelInfo& release);
    QWidget* buildHistorySection();
    void syncLiveTask();
    void syncIdleControls();

    ToolsHubStore& store_;
    ManagedTool tool_;
    QWidget* body_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    LiveTaskSection* live_ = nullptr;
    QGridLayout* heroGrid_ = nullptr;
    QWidget* actionsBox_ = nullptr;
    bool actionsBelow_ = false;
    QComboBox* idlePicker_ = nullptr;
    StatusPill* countdown_ = nullptr;
};

}  // namespace orvane::app
