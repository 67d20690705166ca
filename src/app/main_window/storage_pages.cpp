#include "app/main_window/storage_pages.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/app/shown_text.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/glass_button.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/style.hpp"
#include "app/components/symbol_label.hpp"
#include "app/main_window/group_box.hpp"

namespace orvane::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Empties a layout recursively but keeps the layout itself, so it can be filled again. `takeAt`
// hands over ownership of the item, and deleting an item does not delete its widget, hence the
// separate delete. For a nested layout the item is the layout itself, so it is emptied first and
// then deleted once. Widgets die immediately, which suits the rows here: they hold labels and
// symbols, no control whose click could still be running.
void clear(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) delete w;
        if (QLayout* l = item->layout()) clear(l);
        delete item;
    }
}

// The returned layout has no parent yet; the caller must add it to another layout, which then
// takes it over together with both widgets.
QHBoxLayout* labelled(const QString& label, QWidget* value) {
    auto* row = new QHBoxLayout;
    auto* name = new QLabel(label);
    style::applyText(name, style::TextStyle::callout);
    row->addWidget(name);
    row->addStretch(1);
    row->addWidget(value);
    return row;
}

}  // namespace

StorageAndAuditView::StorageAndAuditView(ToolsHubStore& store, QWidget* parent) : QWidget(parent), store_(store) {
    setObjectName(QStringLiteral("auditLogView"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* heading = new QLabel(QStringLiteral("操作审计日志"));
    heading->setObjectName(QStringLiteral("auditHeading"));
    style::applyText(heading, style::TextStyle::caption, style::Weight::semibold, style::Foreground::tertiary);
    column->addWidget(heading);
    // The rows get a layout of their own so that `clear(rows_)` leaves the heading above and the
    // stretch below in place. The stretch keeps a short list at the top.
    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    column->addLayout(rows_);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll);
    connect(&store_, &ToolsHubStore::auditLogChanged, this, &StorageAndAuditView::reload);
    reload();
}

void StorageAndAuditView::reload() {
    clear(rows_);
    const AuditLog& log = store_.auditLog();
    if (log.empty()) {
        auto* none = new QLabel(QStringLiteral("尚无操作记录"));
        none->setObjectName(QStringLiteral("auditEmpty"));
        style::applyText(none, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
        rows_->addWidget(none);
        return;
    }
    const std::size_t shown = std::min<std::size_t>(log.size(), kShownEntries);
    for (std::size_t i = 0; i < shown; ++i) {
        const AuditEntry& entry = log[i];
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("auditRow"));
        row->setProperty("entryId", q(entry.id));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(8);
        h->setAlignment(Qt::AlignTop);
        auto* mark = new SymbolLabel(
            entry.succeeded ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("xmark.circle.fill"), 11,
            style::named(entry.succeeded ? style::Named::green : style::Named::red));
        mark->setObjectName(QStringLiteral("auditStatus"));
        mark->setContentsMargins(0, 2, 0, 0);
        auto* markBox = new QVBoxLayout;
        markBox->setContentsMargins(0, 2, 0, 0);
        markBox->addWidget(mark);
        markBox->addStretch(1);
        h->addLayout(markBox);
        auto* col = new QVBoxLayout;
        col->setSpacing(2);
        auto* summary = new OneLineLabel(shownText(entry.summary));
        summary->setObjectName(QStringLiteral("auditSummary"));
        style::applyText(summary, style::TextStyle::caption);
        col->addWidget(summary);
        auto* meta = new OneLineLabel(shownText(entry.action) + QStringLiteral(" · ") +
                                      style::shortDateTime(entry.timestamp.time_since_epoch().count()));
        meta->setObjectName(QStringLiteral("auditMeta"));
        style::applyText(meta, style::TextStyle::caption2, style::Weight::regular, style::Foreground::tertiary);
        col->addWidget(meta);
        h->addLayout(col, 1);
        rows_->addWidget(row);
    }
}

StorageOverviewDetail::StorageOverviewDetail(ToolsHubStore& store, QWidget* parent)
    : QScrollArea(parent), store_(store) {
    setObjectName(QStringLiteral("storageOverview"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto* title = new QLabel(QStringLiteral("存储与软件源维护"));
    title->setObjectName(QStringLiteral("storageTitle"));
    style::applyText(title, style::TextStyle::title2, style::Weight::semibold);
    column->addWidget(title);

    auto* backups = new SectionBox(QStringLiteral("externaldrive"), QStringLiteral("备份与目录导出"));
    backups->setObjectName(QStringLiteral("backupBox"));
    backups->content()->setSpacing(12);
    backupTotal_ = new QLabel;
    backupTotal_->setObjectName(QStringLiteral("backupTotal"));
    style::applyText(backupTotal_, style::TextStyle::subheadline, style::Weight::regular, style::Foreground::primary,
                     style::Digits::monospacedDigits);
    backups->content()->addLayout(labelled(QStringLiteral("历史回滚备份占用"), backupTotal_));
    maxBackups_ = new QLabel;
    maxBackups_->setObjectName(QStringLiteral("maxBackups"));
    style::applyText(maxBackups_, style::TextStyle::subheadline);
    backups->content()->addLayout(labelled(QStringLiteral("每个工具最大保留快照"), maxBackups_));
    auto* buttons = new QHBoxLayout;
    // Inside this constructor the name `clear` hides the helper function above. The local variable
    // is needed because `setTextColour` belongs to `GlassButton`, while the member is a plain
    // `QPushButton`.
    auto* clear = new GlassButton(QStringLiteral("清理全部回滚备份"), GlassButton::Kind::glass);
    clear->setTextColour(style::named(style::Named::red));
    clearBackups_ = clear;
    clearBackups_->setObjectName(QStringLiteral("clearBackupsButton"));
    connect(clearBackups_, &QPushButton::clicked, this, [this] { store_.perform(ToolAction::clearBackups()); });
    buttons->addWidget(clearBackups_);
    auto* exportButton = new GlassButton(QStringLiteral("导出 catalog.json 清单…"), GlassButton::Kind::glass);
    exportButton->setObjectName(QStringLiteral("exportCatalogButton"));
    connect(exportButton, &QPushButton::clicked, this, [this] { store_.exportCatalogWithSavePanel(); });
    buttons->addWidget(exportButton);
    buttons->addStretch(1);
    backups->content()->addLayout(buttons);
    column->addWidget(backups);

    warningsBox_ = new SectionBox(QStringLiteral("info.circle"), QStringLiteral("最近一次同步提示"));
    warningsBox_->setObjectName(QStringLiteral("syncWarningsBox"));
    // Points at the box's own content layout, so clearing the lines leaves the box and its title
    // standing.
    warningLines_ = warningsBox_->content();
    warningLines_->setSpacing(6);
    column->addWidget(warningsBox_);
    column->addStretch(1);
    setWidget(body);

    // The three signals share one handler because each affects a value that `reload` sets. The
    // braced list compiles only while the signals have the same signature; one with other
    // parameters needs its own `connect`.
    for (auto signal :
         {&ToolsHubStore::backupTotalBytesChanged, &ToolsHubStore::preferencesChanged, &ToolsHubStore::warningsChanged})
        connect(&store_, signal, this, &StorageOverviewDetail::reload);
    reload();
}

void StorageOverviewDetail::reload() {
    backupTotal_->setText(style::byteCount(store_.backupTotalBytes()));
    maxBackups_->setText(QString::number(store_.preferences().maxBackupsPerTool) + QStringLiteral(" 个版本"));
    clearBackups_->setEnabled(store_.backupTotalBytes() != 0);
    clear(warningLines_);
    const auto& warnings = store_.warnings();
    warningsBox_->setVisible(!warnings.empty());
    for (const std::string& warning : warnings) {
        auto* line = new QLabel(QStringLiteral("• ") + shownText(warning));
        line->setObjectName(QStringLiteral("syncWarning"));
        style::applyText(line, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
        line->setWordWrap(true);
        warningLines_->addWidget(line);
    }
}

}  // namespace orvane::app
