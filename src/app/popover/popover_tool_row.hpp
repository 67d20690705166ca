#pragma once
// One tool's row in the tray popover: icon, names, state line, the primary
// control (or a spinner while a task runs for the tool) and the action menu.
//
// The row is reused while its identity ("prefix-id") stays on screen and is
// only handed newer inputs. It never calls the store: every control hands a
// RowCommand (holding a copy of the tool) to the environment's runner. A row
// whose identity leaves the list is retired: deleted at once, or, while its
// menu is open, hidden and deleted after the menu closes. Main thread only.

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/popover/popover_model.hpp"
#include "app/popover/row_menu.hpp"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QMenu;

namespace orvane::app {

class BusyIndicator;
class OneLineLabel;
class StatusPill;
class SymbolLabel;
class ToolIconView;

// What every row shares: where commands go, the menu of the moment, symbols.
struct RowEnvironment {
    RowCommandRunner run;
    std::function<std::vector<MenuEntry>(const ManagedTool&)> menuEntries;
    SymbolLookup symbol;
};

struct RowInputs {
    ManagedTool tool;
    bool inRunningGroup = false;
    bool busy = false;
    std::optional<std::string> countdown;
    std::optional<QImage> icon;

    bool operator==(const RowInputs& other) const;
};

class PopoverToolRow : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString identity READ identity)
    Q_PROPERTY(bool hovered READ isHovered)

public:
    static constexpr int rowHeight = 50;

    PopoverToolRow(QString identity, std::shared_ptr<const RowEnvironment> environment, QWidget* parent);

    QString identity() const { return identity_; }
    const ManagedTool& tool() const { return inputs_.tool; }
    bool isHovered() const { return hovered_; }
    bool isMenuOpen() const { return !openMenu_.isNull(); }
    bool isRetired() const { return retired_; }

    // Re-renders only when something it shows changed.
    void setInputs(RowInputs inputs);

    // The menu of this moment, built from its descriptors and not shown.
    QMenu* buildMenu();
    // Builds the menu and pops it up under the menu button (the button's click).
    QMenu* popUpMenu();

    // Leaves the list: deleted now, or after its open menu closes.
    void retire();

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void render();
    void renderPrimary();
    void run(RowCommand::Kind kind);

    QString identity_;
    std::shared_ptr<const RowEnvironment> environment_;
    RowInputs inputs_;
    bool rendered_ = false;
    bool hovered_ = false;
    bool retired_ = false;
    QPointer<QMenu> openMenu_;

    ToolIconView* icon_ = nullptr;
    OneLineLabel* name_ = nullptr;
    OneLineLabel* englishName_ = nullptr;
    SymbolLabel* pin_ = nullptr;
    OneLineLabel* leading_ = nullptr;
    StatusPill* runningPill_ = nullptr;
    OneLineLabel* countdown_ = nullptr;
    StatusPill* updatePill_ = nullptr;
    StatusPill* changesPill_ = nullptr;
    QHBoxLayout* primaryBox_ = nullptr;
    QWidget* primary_ = nullptr;  // the current primary control (or spinner), rebuilt when its kind changes
    int primaryKind_ = -1;        // PrimaryControl value, or -2 for the spinner
    QAbstractButton* menuButton_ = nullptr;
};

}  // namespace orvane::app
