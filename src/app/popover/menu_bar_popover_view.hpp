#pragma once
// The tray popover: a fixed 412 × 560 panel over the store, with the header
// bar, the grouped tool list and the bottom chrome. It keeps no state of its
// own: every change of a store field it shows schedules one rebuild at the
// next turn of the event loop (a burst of progress reports costs one), and
// every control calls the store or one of the shell's actions (found among
// the popover's own actions by objectName: "openSettings", "quit").
//
// On show it syncs the running states, then, at the next turn, refreshes
// with remote catalogs when there are no tools yet, else syncs again; that
// second step is dropped when the popover hides first. GUI thread only.

#include <QPointer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>

#include "app/popover/popover_section_list.hpp"

class QScrollArea;

namespace orvane::app {

class PopoverBottomChrome;
class PopoverHeaderBar;
class ToolsHubStore;

// Runs one row command against the store: the one place row controls and
// menu items turn into store calls.
void runRowCommand(ToolsHubStore& store, const RowCommand& command);

class MenuBarPopoverView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 412;
    static constexpr int kHeight = 560;

    using Now = std::function<std::chrono::system_clock::time_point()>;

    // `now` is the time the running-state syncs are stamped with: the store's
    // clock (the system clock unless a test moves its own).
    explicit MenuBarPopoverView(ToolsHubStore& store, Now now = {}, QWidget* parent = nullptr);

    // Re-reads the store now (tests and benchmarks; the view does it on its own).
    void rebuild();

    PopoverHeaderBar* header() const { return header_; }
    PopoverSectionList* sectionList() const { return list_; }
    PopoverBottomChrome* bottom() const { return bottom_; }
    int rebuildCount() const { return rebuilds_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void scheduleRebuild();
    void syncVisibleBand();
    void triggerShellAction(const char* objectName);
    void openMainWindow();

    QPointer<ToolsHubStore> store_;
    Now now_;
    PopoverHeaderBar* header_;
    QScrollArea* scroll_;
    PopoverSectionList* list_;
    PopoverBottomChrome* bottom_;
    bool rebuildPending_ = false;
    int rebuilds_ = 0;
    std::uint64_t showGeneration_ = 0;
};

}  // namespace orvane::app
