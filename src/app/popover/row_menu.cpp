#include "app/popover/row_menu.hpp"

#include <QStyleOptionMenuItem>

#include "app/app/shown_text.hpp"
#include "app/components/style.hpp"

namespace orvane::app {

// The base call goes first because it fills the whole option, palette included, and would undo
// colours set earlier. An action without the property yields false and keeps its normal colours.
void RowMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const {
    QMenu::initStyleOption(option, action);
    if (action != nullptr && action->property("destructive").toBool()) {
        const QColor red(0xE5, 0x3E, 0x3E);
        // Styles differ in the palette role they take menu text from, hence three roles.
        option->palette.setColor(QPalette::Text, red);
        option->palette.setColor(QPalette::WindowText, red);
        option->palette.setColor(QPalette::ButtonText, red);
    }
}

void fillRowMenu(QMenu& menu, const std::vector<MenuEntry>& entries, const RowCommandRunner& run,
                 const SymbolLookup& symbol) {
    for (const auto& entry : entries) {
        switch (entry.kind) {
            case MenuEntry::Kind::separator:
                menu.addSeparator();
                break;
            case MenuEntry::Kind::submenu: {
                auto* sub = new RowMenu(&menu);
                sub->setTitle(style::oneLine(shownText(entry.title)));
                fillRowMenu(*sub, entry.children, run, symbol);
                menu.addMenu(sub);
                break;
            }
            case MenuEntry::Kind::action: {
                // Titles hold names and versions from catalogs; "&" must not become a mnemonic.
                QString title = style::oneLine(shownText(entry.title));
                title.replace('&', "&&");
                QAction* action = menu.addAction(title);
                action->setProperty("destructive", entry.destructive);
                action->setProperty("marked", entry.checked);
                if (entry.checked && symbol) action->setIcon(symbol("checkmark"));
                if (entry.command) {
                    RowCommand command = *entry.command;
                    QObject::connect(action, &QAction::triggered, action, [run, command] {
                        if (run) run(command);
                    });
                }
                break;
            }
        }
    }
}

}  // namespace orvane::app
