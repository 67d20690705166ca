#pragma once
// The row's action menu as a Qt menu, made from its descriptor list when the
// user clicks the menu button. Each action holds its own copy of the command,
// so triggering it never touches the row that built the menu.

#include <QIcon>
#include <QMenu>
#include <functional>
#include <string_view>
#include <vector>

#include "app/popover/popover_model.hpp"

namespace orvane::app {

using RowCommandRunner = std::function<void(const RowCommand&)>;
using SymbolLookup = std::function<QIcon(std::string_view)>;

// A menu whose destructive items are drawn in red; the platform offers no
// destructive style of its own here.
class RowMenu : public QMenu {
    Q_OBJECT
public:
    explicit RowMenu(QWidget* parent = nullptr) : QMenu(parent) {}

protected:
    void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;
};

// Fills `menu` from `entries`. Marked items carry the "checkmark" symbol;
// destructive ones the "destructive" property. Submenus are owned by `menu`.
void fillRowMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const RowCommandRunner& run,
                 const SymbolLookup& symbol);

}  // namespace orvane::app
