#include "app/settings/settings_view.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>

#include "app/app/shown_text.hpp"
#include "app/app/symbol_icons.hpp"
#include "app/app/tools_hub_store.hpp"
#include "app/components/one_line_label.hpp"
#include "app/components/style.hpp"
#include "app/settings/settings_form.hpp"
#include "app/settings/settings_model.hpp"
#include "core/text/uuid.hpp"

namespace orvane::app {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The symbol is rendered for pixel ratios 1 and 2, giving the icon an image for ordinary and for
// double-density screens.
QIcon tinted(const QString& symbol, const QColor& colour, int pixels) {
    QIcon icon;
    for (qreal ratio : {1.0, 2.0}) {
        icon.addPixmap(QPixmap::fromImage(SymbolIcons::image(symbol, QSize(pixels, pixels), colour, ratio)));
    }
    return icon;
}

// The content is resized to the viewport's width, so with the horizontal bar off, long texts have
// to wrap or shorten. The scroll area owns the content and has no parent itself until addTab takes
// it.
QWidget* scrollingTab(QWidget* content) {
    auto* scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    return scroll;
}

// Hands back two things: the page as the result and its layout through `column`, which the caller
// then fills with sections.
QWidget* tabPage(QVBoxLayout*& column) {
    auto* page = new QWidget;
    column = new QVBoxLayout(page);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(18);
    return page;
}

// Items keep the order of `options`. The handlers and showOption depend on this, since they turn
// an item's index into a value, or the reverse, through the same list.
void fillCombo(QComboBox* combo, const std::vector<PickerOption>& options) {
    for (const auto& option : options) combo->addItem(q(option.title), QVariant::fromValue<qint64>(option.value));
}

void showOption(QComboBox* combo, const std::vector<PickerOption>& options, std::int64_t stored) {
    // A stored value that is not offered selects nothing, and stays stored.
    combo->setCurrentIndex(optionIndex(options, stored).value_or(-1));
}

QToolButton* destructiveSymbolButton(const char* objectName, const QString& symbol, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(objectName));
    button->setAutoRaise(true);
    button->setIcon(tinted(symbol, style::named(style::Named::red), 14));
    button->setIconSize(QSize(14, 14));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QPushButton* plainButton(const char* objectName, const QString& title, QWidget* parent) {
    auto* button = new QPushButton(title, parent);
    button->setObjectName(QString::fromLatin1(objectName));
    // Return in a field of this window must not press any button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

}  // namespace

// An empty `now` is replaced by the system clock, so later calls need no check. The order in the
// body matters: sync uses controls from all three tabs without null checks, so the tabs must be
// built before it runs or a store signal can trigger it.
SettingsView::SettingsView(ToolsHubStore& store, Now now, QWidget* parent)
    : QWidget(parent),
      store_(&store),
      now_(now ? std::move(now) : Now([] { return std::chrono::system_clock::now(); })) {
    setObjectName(QStringLiteral("settings"));
    setWindowTitle(QStringLiteral("设置"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("settingsTabs"));
    // The size is fixed, so a tab with more content than fits scrolls instead of enlarging the
    // window.
    tabs_->setFixedSize(560, 540);
    const QColor ink = style::foreground(style::Foreground::primary);
    tabs_->addTab(scrollingTab(buildGeneralTab()), tinted(QStringLiteral("gearshape"), ink, 16),
                  QStringLiteral("通用"));
    tabs_->addTab(scrollingTab(buildSourcesTab()), tinted(QStringLiteral("globe"), ink, 16), QStringLiteral("软件源"));
    tabs_->addTab(scrollingTab(buildDeveloperTab()), tinted(QStringLiteral("hammer"), ink, 16),
                  QStringLiteral("开发者"));
    box->addWidget(tabs_, 0, Qt::AlignCenter);

    // Whoever changed the store, the window shows it; showing writes nothing.
    connect(&store, &ToolsHubStore::preferencesChanged, this, &SettingsView::sync);
    // The backup total is not part of the preferences, so it needs a signal of its own to refresh
    // the size text and the clear button.
    connect(&store, &ToolsHubStore::backupTotalBytesChanged, this, &SettingsView::sync);
    sync();
}

// The shared path for a control that changes a preference. `assign` runs before this returns, so
// it may capture the caller's locals by reference; `followUp` is optional and runs once the new
// values are stored and saved.
void SettingsView::write(const std::function<void(AppPreferences&)>& assign, const std::function<void()>& followUp) {
    if (!store_) return;
    // This is a copy, so the edit does not touch the store until setPreferences, and fields that
    // `assign` leaves alone keep their stored values.
    AppPreferences preferences = store_->preferences();
    assign(preferences);
    store_->setPreferences(preferences);
    store_->savePreferences();
    // It has to come after the save: restarting the scheduler or ticking the idle clock earlier
    // would happen while the store still held the old settings.
    if (followUp) followUp();
    // A write the store did not take (or a click that changed nothing) still
    // leaves every control showing the stored value.
    sync();
}

// Builds the page and wires its controls but puts no stored values in them; that is left to sync.
// Controls are created without a parent and get one when they are added to a row.
QWidget* SettingsView::buildGeneralTab() {
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(column);
    // Follow-up for the two settings that govern background checks, the switch and the interval.
    auto restart = [this] {
        if (store_) store_->restartUpdateScheduler();
    };
    // Follow-up for the two idle settings. The time is read when the setting changes, not when the
    // tab is built.
    auto tick = [this] {
        if (store_) store_->setIdleClockTick(now_());
    };

    auto* updates = new FormSection(QStringLiteral("自动检查与更新"), page);
    autoCheck_ = new SwitchButton;
    autoCheck_->setObjectName(QStringLiteral("autoCheckUpdates"));
    updates->addRow(FormSection::plainLabel(QStringLiteral("后台定时检查更新"), nullptr), autoCheck_);
    // clicked carries the state after the flip, so `on` is the wanted value and needs no
    // inversion.
    connect(autoCheck_, &QAbstractButton::clicked, this,
            [this, restart](bool on) { write([on](AppPreferences& p) { p.autoCheckUpdates = on; }, restart); });
    interval_ = new QComboBox;
    interval_->setObjectName(QStringLiteral("checkInterval"));
    fillCombo(interval_, checkIntervalOptions());
    // The row is kept as well as the combo, so that sync can hide label and control together while
    // automatic checks are off.
    intervalRow_ = updates->addRow(FormSection::plainLabel(QStringLiteral("检查频率"), nullptr), interval_);
    // activated fires for a user's choice and not for setCurrentIndex, so showing a stored value
    // never saves it again. Choosing the fourth item gives index 3 and stores 12 hours.
    connect(interval_, &QComboBox::activated, this, [this, restart](int index) {
        const std::int64_t hours = checkIntervalOptions()[static_cast<std::size_t>(index)].value;
        write([hours](AppPreferences& p) { p.checkIntervalHours = hours; }, restart);
    });
    notify_ = new SwitchButton;
    notify_->setObjectName(QStringLiteral("notifyOnUpdates"));
    updates->addRow(FormSection::plainLabel(QStringLiteral("发现新版本时发送 macOS 系统通知"), nullptr), notify_);
    connect(notify_, &QAbstractButton::clicked, this,
            [this](bool on) { write([on](AppPreferences& p) { p.notifyOnUpdates = on; }); });
    autoUpdateIdle_ = new SwitchButton;
    autoUpdateIdle_->setObjectName(QStringLiteral("autoUpdateIdleTools"));
    updates->addRow(FormSection::twoLineLabel(
                        QStringLiteral("自动静默更新未运行的应用"),
                        QStringLiteral("正在运行中的应用不会被打断，仅发通知提示；更新前会自动留存回滚备份"), nullptr),
                    autoUpdateIdle_);
    connect(autoUpdateIdle_, &QAbstractButton::clicked, this,
            [this](bool on) { write([on](AppPreferences& p) { p.autoUpdateIdleTools = on; }); });
    auto* buttons = new QWidget;
    auto* buttonBox = new QHBoxLayout(buttons);
    buttonBox->setContentsMargins(0, 0, 0, 0);
    auto* checkNow = plainButton("checkNow", QStringLiteral("立即检查更新"), buttons);
    auto* testNotification = plainButton("sendTestNotification", QStringLiteral("发送测试通知"), buttons);
    buttonBox->addWidget(checkNow);
    buttonBox->addWidget(testNotification);
    buttonBox->addStretch(1);
    updates->addWideRow(buttons);
    // This and the test notification are commands, not settings: they call the store directly and
    // save no preferences.
    connect(checkNow, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->checkForUpdatesNow(true);
    });
    connect(testNotification, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->sendTestNotification();
    });
    column->addWidget(updates);

    auto* idle = new FormSection(QStringLiteral("闲置自动退出"), page);
    idleQuit_ = new SwitchButton;
    idleQuit_->setObjectName(QStringLiteral("idleAutoQuitEnabled"));
    idle->addRow(FormSection::twoLineLabel(
                     QStringLiteral("长时间未使用的已管理应用自动退出"),
                     QStringLiteral("仅在应用切到后台且超时未用时优雅退出（不强杀进程，不打断前台窗口）"), nullptr),
                 idleQuit_);
    connect(idleQuit_, &QAbstractButton::clicked, this,
            [this, tick](bool on) { write([on](AppPreferences& p) { p.idleAutoQuitEnabled = on; }, tick); });
    idleDuration_ = new QComboBox;
    idleDuration_->setObjectName(QStringLiteral("idleDuration"));
    fillCombo(idleDuration_, idleDurationOptions());
    // Kept for the same reason as the interval row: sync hides it while idle quitting is off.
    idleDurationRow_ = idle->addRow(FormSection::plainLabel(QStringLiteral("默认闲置时长"), nullptr), idleDuration_);
    connect(idleDuration_, &QComboBox::activated, this, [this, tick](int index) {
        const std::int64_t minutes = idleDurationOptions()[static_cast<std::size_t>(index)].value;
        write([minutes](AppPreferences& p) { p.idleAutoQuitDefaultMinutes = minutes; }, tick);
    });
    auto* hint =
        new QLabel(QStringLiteral("可在单个应用的 ⋯ 菜单或详情页中覆盖为自定义时长，或设为「永不自动退出」。"));
    style::applyText(hint, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
    hint->setWordWrap(true);
    idle->addWideRow(hint);
    column->addWidget(idle);

    auto* policy = new FormSection(QStringLiteral("安装与回滚策略"), page);
    preferUser_ = new SwitchButton;
    preferUser_->setObjectName(QStringLiteral("preferUserApplications"));
    policy->addRow(FormSection::plainLabel(QStringLiteral("优先安装到当前用户目录 (~/Applications)"), nullptr),
                   preferUser_);
    connect(preferUser_, &QAbstractButton::clicked, this,
            [this](bool on) { write([on](AppPreferences& p) { p.preferUserApplications = on; }); });
    stepper_ = new BackupsStepper;
    stepper_->setObjectName(QStringLiteral("backupsStepper"));
    policy->addWideRow(stepper_);
    // The stepper has already computed a value inside the range. Its label changes when sync
    // passes the stored value back, not at the click itself.
    connect(stepper_, &BackupsStepper::stepped, this,
            [this](std::int64_t value) { write([value](AppPreferences& p) { p.maxBackupsPerTool = value; }); });
    auto* usage = new QWidget;
    auto* usageBox = new QHBoxLayout(usage);
    usageBox->setContentsMargins(0, 0, 0, 0);
    usageBox->setSpacing(10);
    backupSize_ = new QLabel;
    backupSize_->setObjectName(QStringLiteral("backupTotalSize"));
    style::applyText(backupSize_, style::TextStyle::body, style::Weight::regular, style::Foreground::secondary,
                     style::Digits::monospacedDigits);
    clearBackups_ = plainButton("clearBackups", QStringLiteral("清理全部备份"), usage);
    usageBox->addWidget(backupSize_);
    usageBox->addWidget(clearBackups_);
    policy->addRow(FormSection::plainLabel(QStringLiteral("当前备份占用"), nullptr), usage);
    // Nothing is updated here after the call. The size text and this button's enabled state change
    // when a store signal leads to sync.
    connect(clearBackups_, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->perform(ToolAction::clearBackups());
    });
    column->addWidget(policy);

    auto* cli = new FormSection(QStringLiteral("命令行与跨应用联动"), page);
    auto* cliText = new QLabel(QStringLiteral("内嵌于应用包 Contents/Helpers/orvane"));
    style::applyText(cliText, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
    cli->addRow(FormSection::plainLabel(QStringLiteral("orvane CLI"), nullptr), cliText);
    auto* linkText = new QLabel(QStringLiteral("orvane-tools://open?tool=<id>"));
    linkText->setObjectName(QStringLiteral("deepLinkExample"));
    style::applyText(linkText, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary,
                     style::Digits::monospaced);
    // QLabel text cannot be selected by default; this lets the user copy the link pattern.
    linkText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cli->addRow(FormSection::plainLabel(QStringLiteral("深链协议"), nullptr), linkText);
    column->addWidget(cli);
    // The stretch takes up spare height, so the sections stay at the top instead of spreading out.
    column->addStretch(1);
    return page;
}

QWidget* SettingsView::buildSourcesTab() {
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(column);

    // The section starts with an empty card; syncSources adds its rows when the constructor calls
    // sync.
    sourcesSection_ = new FormSection(QStringLiteral("已订阅软件源"), page);
    sourcesSection_->setObjectName(QStringLiteral("sourcesSection"));
    column->addWidget(sourcesSection_);

    auto* add = new FormSection(QStringLiteral("添加自定义源（支持 HTTPS catalog.json 或本地文件）"), page);
    newSourceName_ = new QLineEdit;
    newSourceName_->setObjectName(QStringLiteral("newSourceName"));
    newSourceName_->setPlaceholderText(QStringLiteral("源名称（如：团队内部工具源）"));
    add->addWideRow(newSourceName_);
    newSourceURL_ = new QLineEdit;
    newSourceURL_->setObjectName(QStringLiteral("newSourceURL"));
    newSourceURL_->setPlaceholderText(q(sourceURLFieldTitle()));
    add->addWideRow(newSourceURL_);
    auto* addRow = new QWidget;
    auto* addBox = new QHBoxLayout(addRow);
    addBox->setContentsMargins(0, 0, 0, 0);
    addBox->addStretch(1);
    addSource_ = plainButton("addSource", QStringLiteral("添加软件源"), addRow);
    addBox->addWidget(addSource_);
    add->addWideRow(addRow);
    // Two blanks in each field enable the button, and addCustomSource then refuses them after
    // trimming. The test here only greys out the button and does not replace that check.
    auto updateAddButton = [this] {
        // Disabled only while a field is empty exactly as typed.
        addSource_->setEnabled(!newSourceName_->text().isEmpty() && !newSourceURL_->text().isEmpty());
    };
    connect(newSourceName_, &QLineEdit::textChanged, this, updateAddButton);
    connect(newSourceURL_, &QLineEdit::textChanged, this, updateAddButton);
    connect(addSource_, &QAbstractButton::clicked, this, &SettingsView::addSource);
    // textChanged has not fired yet, so this call sets the button's first state: disabled, as both
    // fields are empty.
    updateAddButton();
    column->addWidget(add);

    auto* discovery = new FormSection(QStringLiteral("版本发现"), page);
    releaseFallback_ = new SwitchButton;
    releaseFallback_->setObjectName(QStringLiteral("releaseFallback"));
    discovery->addRow(
        FormSection::plainLabel(QStringLiteral("自动从 GitHub Releases 补全未发布到清单的工具版本"), nullptr),
        releaseFallback_);
    connect(releaseFallback_, &QAbstractButton::clicked, this,
            [this](bool on) { write([on](AppPreferences& p) { p.enableGitHubReleaseFallback = on; }); });
    column->addWidget(discovery);
    column->addStretch(1);
    return page;
}

// Works on a copy as write does, but has to be able to stop before storing when the form is
// refused. It makes no sync call either, so the new row appears through the store's
// preferencesChanged signal.
void SettingsView::addSource() {
    if (!store_) return;
    AppPreferences preferences = store_->preferences();
    if (!addCustomSource(preferences, newSourceName_->text().toStdString(), newSourceURL_->text().toStdString(),
                         text::makeUUIDString())) {
        return;  // white space only: nothing changes, both fields keep their text
    }
    // The texts are already copied into the new source, so the fields can be emptied. Doing so
    // fires textChanged, which disables the add button again.
    newSourceName_->clear();
    newSourceURL_->clear();
    store_->setPreferences(preferences);
    store_->savePreferences();
    // The refresh comes after the new list is stored, so that it can take the added source into
    // account.
    store_->refresh(true);
}

QWidget* SettingsView::buildDeveloperTab() {
    QVBoxLayout* column = nullptr;
    QWidget* page = tabPage(column);

    auto* mode = new FormSection(QStringLiteral("开发者工作区模式"), page);
    developerMode_ = new SwitchButton;
    developerMode_->setObjectName(QStringLiteral("developerMode"));
    mode->addRow(FormSection::plainLabel(QStringLiteral("启用开发者模式（纳管本地 SwiftPM 工具仓库）"), nullptr),
                 developerMode_);
    // The click has already flipped the switch when this runs, and its value is ignored. Setting
    // the switch from the store afterwards corrects it if the store kept the old mode.
    connect(developerMode_, &QAbstractButton::clicked, this, [this] {
        if (!store_) return;
        // The store decides the new value; the switch then shows it.
        store_->toggleDeveloperMode();
        developerMode_->setChecked(store_->preferences().developerModeEnabled);
    });
    column->addWidget(mode);

    rootsSection_ = new FormSection(QStringLiteral("工作区根目录"), page);
    rootsSection_->setObjectName(QStringLiteral("rootsSection"));
    noRoots_ = new QLabel(QStringLiteral("尚未添加本地工作区目录"));
    noRoots_->setObjectName(QStringLiteral("noWorkspaceRoots"));
    style::applyText(noRoots_, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
    // This must stay the first row of the card: syncWorkspaces inserts the path rows from layout
    // index 1, directly below it.
    noRootsRow_ = rootsSection_->addWideRow(noRoots_);
    auto* buttons = new QWidget;
    auto* buttonBox = new QHBoxLayout(buttons);
    buttonBox->setContentsMargins(0, 0, 0, 0);
    auto* addFolder = plainButton("addWorkspaceFolder", QStringLiteral("添加工作区目录…"), buttons);
    auto* exportCatalog = plainButton("exportCatalog", QStringLiteral("导出 catalog.json…"), buttons);
    buttonBox->addWidget(addFolder);
    buttonBox->addStretch(1);
    buttonBox->addWidget(exportCatalog);
    rootsSection_->addWideRow(buttons);
    connect(addFolder, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->addWorkspaceFolderWithPanel();
    });
    connect(exportCatalog, &QAbstractButton::clicked, this, [this] {
        if (store_) store_->exportCatalogWithSavePanel();
    });
    column->addWidget(rootsSection_);
    column->addStretch(1);
    return page;
}

// May run at any time after construction and as often as needed, since it only copies stored
// values into controls. A control added to a tab needs a line here, or it will not follow changes
// made elsewhere.
void SettingsView::sync() {
    if (!store_) return;
    const AppPreferences& p = store_->preferences();
    // Setting a shown value emits no user signal (clicked, activated), so this saves nothing.
    autoCheck_->setChecked(p.autoCheckUpdates);
    // Hiding the row leaves the stored interval alone, so it is back unchanged when checks are
    // turned on again.
    intervalRow_->setVisible(p.autoCheckUpdates);
    showOption(interval_, checkIntervalOptions(), p.checkIntervalHours);
    notify_->setChecked(p.notifyOnUpdates);
    autoUpdateIdle_->setChecked(p.autoUpdateIdleTools);
    idleQuit_->setChecked(p.idleAutoQuitEnabled);
    idleDurationRow_->setVisible(p.idleAutoQuitEnabled);
    showOption(idleDuration_, idleDurationOptions(), p.idleAutoQuitDefaultMinutes);
    preferUser_->setChecked(p.preferUserApplications);
    stepper_->setStoredValue(p.maxBackupsPerTool);
    backupSize_->setText(style::byteCount(store_->backupTotalBytes()));
    // With no bytes in use there is nothing to clear, so the button is disabled.
    clearBackups_->setEnabled(store_->backupTotalBytes() != 0);

    syncSources();
    releaseFallback_->setChecked(p.enableGitHubReleaseFallback);

    developerMode_->setChecked(p.developerModeEnabled);
    syncWorkspaces();
}

void SettingsView::syncSources() {
    const auto& sources = store_->preferences().sources;
    // Rows are kept by position; a row's controls act on its position.
    while (sourceRows_.size() > sources.size()) {
        QWidget* row = sourceRows_.back();
        sourceRows_.pop_back();
        // Its own button may be the one being clicked: delete after this turn.
        row->hide();
        row->deleteLater();
    }
    while (sourceRows_.size() < sources.size()) {
        const std::size_t position = sourceRows_.size();
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("sourceRow"));
        auto* box = new QHBoxLayout(content);
        box->setContentsMargins(0, 0, 0, 0);
        box->setSpacing(8);
        auto* toggle = new SwitchButton(content);
        toggle->setObjectName(QStringLiteral("sourceEnabled"));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new OneLineLabel({}, content);
        name->setObjectName(QStringLiteral("sourceName"));
        style::applyText(name, style::TextStyle::subheadline, style::Weight::medium);
        auto* address = new OneLineLabel({}, content);
        address->setObjectName(QStringLiteral("sourceAddress"));
        style::applyText(address, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary,
                         style::Digits::monospaced);
        texts->addWidget(name);
        texts->addWidget(address);
        auto* remove = destructiveSymbolButton("sourceRemove", QStringLiteral("trash"), content);
        box->addWidget(toggle);
        box->addLayout(texts, 1);
        box->addWidget(remove);
        connect(toggle, &QAbstractButton::clicked, this, [this, position](bool on) {
            // This row's own element, even when another one shares its id.
            write([position, on](AppPreferences& p) {
                if (position < p.sources.size()) p.sources[position].isEnabled = on;
            });
        });
        connect(remove, &QAbstractButton::clicked, this, [this, position] {
            if (!store_ || position >= store_->preferences().sources.size()) return;
            const std::string id = store_->preferences().sources[position].id;
            write([&id](AppPreferences& p) { removeSources(p, id); });
        });
        sourceRows_.push_back(sourcesSection_->addWideRow(content));
    }
    for (std::size_t i = 0; i < sources.size(); ++i) {
        QWidget* row = sourceRows_[i];
        const auto& source = sources[i];
        row->findChild<SwitchButton*>(QStringLiteral("sourceEnabled"))->setChecked(source.isEnabled);
        row->findChild<OneLineLabel*>(QStringLiteral("sourceName"))->setFullText(shownText(source.name));
        row->findChild<OneLineLabel*>(QStringLiteral("sourceAddress"))->setFullText(shownText(source.urlString));
        row->findChild<QToolButton*>(QStringLiteral("sourceRemove"))->setVisible(!source.isBuiltIn);
    }
}

void SettingsView::syncWorkspaces() {
    const auto& paths = store_->preferences().workspacePaths;
    noRootsRow_->setVisible(paths.empty());
    while (rootRows_.size() > paths.size()) {
        QWidget* row = rootRows_.back();
        rootRows_.pop_back();
        row->hide();
        row->deleteLater();
    }
    while (rootRows_.size() < paths.size()) {
        const std::size_t position = rootRows_.size();
        auto* content = new QWidget;
        content->setObjectName(QStringLiteral("workspaceRow"));
        auto* box = new QHBoxLayout(content);
        box->setContentsMargins(0, 0, 0, 0);
        auto* path = new OneLineLabel({}, content);
        path->setObjectName(QStringLiteral("workspacePath"));
        style::applyText(path, style::TextStyle::caption, style::Weight::regular, style::Foreground::primary,
                         style::Digits::monospaced);
        auto* remove = destructiveSymbolButton("workspaceRemove", QStringLiteral("minus.circle"), content);
        box->addWidget(path, 1);
        box->addWidget(remove);
        connect(remove, &QAbstractButton::clicked, this, [this, position] {
            if (!store_ || position >= store_->preferences().workspacePaths.size()) return;
            const std::string removed = store_->preferences().workspacePaths[position];
            write([&removed](AppPreferences& p) { removeWorkspacePath(p, removed); });
            if (store_) store_->refresh(false);
        });
        // Above the buttons row, which stays last.
        auto* row = new QWidget;
        auto* rowBox = new QHBoxLayout(row);
        rowBox->setContentsMargins(12, 8, 12, 8);
        content->setParent(row);
        rowBox->addWidget(content);
        rootsSection_->rows()->insertWidget(static_cast<int>(1 + position), row);
        rootRows_.push_back(row);
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        rootRows_[i]->findChild<OneLineLabel*>(QStringLiteral("workspacePath"))->setFullText(shownText(paths[i]));
    }
}

}  // namespace orvane::app
