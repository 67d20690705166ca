/*
 * Shows a dialog with a search field above a list of commands and runs the one chosen. The
 * commands are built from the store and the panel service, narrowed by the field's text and put
 * into the model as a whole; this is repeated on each text change and when the store reports a
 * change. Return runs the first match and a click runs its row, and both end in runCommand, which
 * closes the dialog before it starts the command. The delegate draws each row from the model's
 * roles.
 */
#include "app/command_palette/command_palette_view.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "app/app/tools_hub_store.hpp"
#include "app/components/divider.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"

namespace orvane::app {

namespace {

// A row: the symbol in a 20-wide column in the accent colour, then the title
// over the subtitle; the whole row takes the click.
class PaletteRowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Must agree with the insets in paint, which takes 6 off the top and the bottom. With font
    // heights 16 and 13 this gives 3 + 16 + 2 + 13 + 3 + 6 = 43, and 43 - 12 = 31 is just the two
    // lines and the gap of 2.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        const QFontMetrics title(titleFont());
        const QFontMetrics sub(subtitleFont());
        return {200, 3 + title.height() + 2 + sub.height() + 3 + 6};
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view paints its rows with one painter, so font and pen changes must not leak into
        // the next row.
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(option.rect, style::withAlpha(style::named(style::Named::accent), 0.10));
        const QRect r = option.rect.adjusted(12, 3 + 3, -12, -3 - 3);
        // Centres a 16-wide symbol in the 20-wide column. With r.left() at 12 the symbol spans 14
        // to 30, and the text starts at 12 + 20 + 12 = 44.
        paintSymbol(*p, QRectF(r.left() + 2, r.center().y() - 8, 16, 16),
                    index.data(PaletteModel::SymbolRole).toString(), style::named(style::Named::accent));
        const int x = r.left() + 20 + 12;
        const QFontMetrics tm(titleFont());
        const QFontMetrics sm(subtitleFont());
        // Both lines are cut to this width with an ellipsis, so a long title does not run past the
        // row's right inset.
        const int width = r.right() - x;
        p->setFont(titleFont());
        p->setPen(style::foreground(style::Foreground::primary));
        p->drawText(
            QRect(x, r.top(), width, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            tm.elidedText(style::oneLine(index.data(PaletteModel::TitleRole).toString()), Qt::ElideRight, width));
        p->setFont(subtitleFont());
        p->setPen(style::foreground(style::Foreground::secondary));
        p->drawText(
            QRect(x, r.top() + tm.height() + 2, width, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            sm.elidedText(style::oneLine(index.data(PaletteModel::SubtitleRole).toString()), Qt::ElideRight, width));
        p->restore();
    }

private:
    // sizeHint and paint both take their fonts from these two functions, so the measured height
    // fits the drawn text.
    static QFont titleFont() { return style::font(style::TextStyle::subheadline, style::Weight::medium); }
    static QFont subtitleFont() { return style::font(style::TextStyle::caption); }
};

}  // namespace

// The reset calls must enclose the assignment, so the view drops its old indexes and reads the new
// row count. References into the earlier commands end here.
void PaletteModel::setCommands(std::vector<PaletteCommand> commands) {
    beginResetModel();
    commands_ = std::move(commands);
    endResetModel();
}

int PaletteModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(commands_.size());
}

QVariant PaletteModel::data(const QModelIndex& index, int role) const {
    // Turns away an invalid index or a row past the end before the vector is read.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const PaletteCommand& c = commands_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case TitleRole:
            return c.title;
        case SubtitleRole:
            return c.subtitle;
        case SymbolRole:
            return c.symbol;
        case IdRole:
            return c.id;
        default:
            return {};
    }
}

CommandPaletteView::CommandPaletteView(ToolsHubStore& store, PanelService* panels, QWidget* parent)
    : QDialog(parent), store_(store), panels_(panels) {
    setObjectName(QStringLiteral("commandPalette"));
    setWindowTitle(QStringLiteral("命令面板"));
    setFixedSize(560, 380);
    // Blocks input only to the parent window and its ancestors, not to the whole application.
    setWindowModality(Qt::WindowModal);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);  // room for the hairline edge
    layout->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(16, 16, 16, 16);
    header->setSpacing(10);
    header->addWidget(new SymbolLabel(QStringLiteral("magnifyingglass"), style::pixelSize(style::TextStyle::title3),
                                      style::foreground(style::Foreground::secondary)));
    field_ = new QLineEdit;
    field_->setObjectName(QStringLiteral("paletteSearchField"));
    field_->setPlaceholderText(QStringLiteral("输入命令或工具名称（如：构建 Pintra画板、更新全部）…"));
    field_->setFont(style::font(style::TextStyle::title3));
    field_->setFrame(false);
    field_->setAttribute(Qt::WA_MacShowFocusRect, false);
    header->addWidget(field_, 1);
    close_ = new QPushButton(QStringLiteral("关闭"));
    close_->setObjectName(QStringLiteral("paletteCloseButton"));
    // Not a default button: a dialog's default button would take Return from the field.
    close_->setAutoDefault(false);
    close_->setDefault(false);
    close_->setFont(style::font(style::TextStyle::caption));
    header->addWidget(close_);
    layout->addLayout(header);

    layout->addWidget(new Divider);

    // A view does not own its model, so the dialog is given as the parent that deletes it.
    model_ = new PaletteModel(this);
    list_ = new QListView;
    list_->setObjectName(QStringLiteral("paletteList"));
    list_->setModel(model_);
    list_->setItemDelegate(new PaletteRowDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    // With selection off, the hover tint drawn by the delegate is the only highlight a row gets.
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // Keeps the keyboard in the search field even after a click in the list, so typing and Return
    // go on working there.
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setMouseTracking(true);
    // Holds because sizeHint ignores its index. If rows ever differ in height, this has to go,
    // since the view measures one row for all.
    list_->setUniformItemSizes(true);
    layout->addWidget(list_, 1);

    connect(field_, &QLineEdit::textChanged, this, &CommandPaletteView::reload);
    connect(field_, &QLineEdit::returnPressed, this, &CommandPaletteView::submit);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid()) return;
        const auto row = static_cast<std::size_t>(index.row());
        // The row is checked against the current commands. The reference passed on points into the
        // model's own vector, which runCommand has to allow for.
        if (row < model_->commands().size()) runCommand(model_->commands()[row]);
    });
    // Counts, sizes and per-tool commands follow the store while the palette is open.
    for (auto signal :
         {&ToolsHubStore::toolsChanged, &ToolsHubStore::preferencesChanged, &ToolsHubStore::backupTotalBytesChanged})
        connect(&store_, signal, this, &CommandPaletteView::reload);
    // First fill; until now no signal has asked for one.
    reload();
}

void CommandPaletteView::reload() {
    model_->setCommands(filterPaletteCommands(paletteCommands(store_, panels_), field_->text()));
}

// Builds the list afresh from the store's present state and does not read the model. The local
// vector also keeps the chosen command alive through the whole call. With no match, Return does
// nothing and the palette stays open.
void CommandPaletteView::submit() {
    const auto matches = filterPaletteCommands(paletteCommands(store_, panels_), field_->text());
    if (matches.empty()) return;
    runCommand(matches.front());
}

void CommandPaletteView::runCommand(const PaletteCommand& chosen) {
    // The dismiss may delete the table (and this dialog); keep our own copy.
    const std::function<void()> run = chosen.run;
    // Closing comes first, so a window opened by the command is not held up by this modal dialog.
    // After this call only the local copy may be used, no member and not chosen. A command with an
    // empty run just closes the palette.
    accept();
    if (run) run();
}

void CommandPaletteView::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    // A hairline edge, so the sheet stands out where no window frame is drawn.
    QPainter p(this);
    p.setPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.18));
    // A one-pixel outline covers one pixel more than the rectangle's size, so 560 by 380 is drawn
    // as 559 by 379 to keep the right and bottom edges inside. The layout's margin of 1 keeps
    // child widgets off this line.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void CommandPaletteView::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Done at each show, so the user can type at once without clicking into the field.
    field_->setFocus(Qt::OtherFocusReason);
}

}  // namespace orvane::app
