#pragma once
// The storage destination's two columns: the audit log ("操作审计日志",
// the 40 newest entries) and the storage page ("存储与软件源维护": backup
// total, snapshot limit, clean-up and export, warnings of the last sync).
// Both rebuild from the store when what they show changes. Main thread only.

#include <QScrollArea>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvane::app {

class ToolsHubStore;
class SectionBox;

class StorageAndAuditView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kShownEntries = 40;

    explicit StorageAndAuditView(ToolsHubStore& store, QWidget* parent = nullptr);
    void reload();

private:
    ToolsHubStore& store_;
    QVBoxLayout* rows_;
};

class StorageOverviewDetail : public QScrollArea {
    Q_OBJECT
public:
    explicit StorageOverviewDetail(ToolsHubStore& store, QWidget* parent = nullptr);
    void reload();

private:
    ToolsHubStore& store_;
    QLabel* backupTotal_;
    QLabel* maxBackups_;
    QPushButton* clearBackups_;
    SectionBox* warningsBox_;
    QVBoxLayout* warningLines_;
};

}  // namespace orvane::app
