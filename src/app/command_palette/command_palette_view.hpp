#pragma once
// The command palette: a 560 × 380 dialog, made fresh for every showing,
// with a focused search field and the filtered command table. Return runs the
// first match (nothing when none), a click runs its row, Escape or "关闭"
// closes. Running a command closes the dialog first, then calls the store.
// Main thread only.

#include <QAbstractListModel>
#include <QDialog>
#include <vector>

#include "app/command_palette/palette_commands.hpp"

class QLineEdit;
class QListView;
class QPushButton;

namespace orvane::app {

class PaletteModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, SymbolRole, IdRole };
    using QAbstractListModel::QAbstractListModel;

    void setCommands(std::vector<PaletteCommand> commands);
    const std::vector<PaletteCommand>& commands() const { return commands_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    std::vector<PaletteCommand> commands_;
};

class CommandPaletteView : public QDialog {
    Q_OBJECT
public:
    CommandPaletteView(ToolsHubStore& store, PanelService* panels, QWidget* parent = nullptr);

    // Rebuilds the table from the store and filters it by the query.
    void reload();
    // Return in the field: the first match, if any.
    void submit();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void runCommand(const PaletteCommand& command);

    ToolsHubStore& store_;
    PanelService* panels_;
    QLineEdit* field_;
    QPushButton* close_;
    QListView* list_;
    PaletteModel* model_;
};

}  // namespace orvane::app
