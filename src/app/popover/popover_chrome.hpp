#pragma once
// The popover's two bars around the list: the header (search capsule, the
// refresh / main window / settings buttons, the tab picker, update all) and
// the bottom chrome (task capsules, the banner capsule, the footer). They show
// the values they are handed and report only what the user did: a value set
// from the store never comes back as a signal. Main thread only.

#include <QLineEdit>
#include <QWidget>
#include <optional>
#include <vector>

#include "core/models/task_progress.hpp"

class QAbstractButton;
class QLabel;
class QVBoxLayout;

namespace orvane::app {

class GlassButton;
class StatusPill;
class SymbolButton;
class SymbolLabel;
class OneLineLabel;

// A segmented picker: one segment per title, one selected.
class SegmentedControl : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex)

public:
    explicit SegmentedControl(QWidget* parent = nullptr);
    void setSegments(const QStringList& titles, int current);
    QStringList segments() const { return titles_; }
    int currentIndex() const { return current_; }
    // The user picked a segment (also the current one again).
    void choose(int index);
    QSize sizeHint() const override;

signals:
    void activated(int index);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;

private:
    QRectF segmentRect(int index) const;
    QStringList titles_;
    int current_ = -1;
};

class PopoverHeaderBar : public QWidget {
    Q_OBJECT

public:
    explicit PopoverHeaderBar(QWidget* parent = nullptr);

    void setSearchText(const QString& text);
    void setTabs(const QStringList& titles, int current);
    void setRefreshing(bool refreshing);
    void setUpdatableCount(int count);

    QLineEdit* searchField() const { return search_; }

signals:
    void searchEdited(const QString& text);
    void refreshClicked();
    void mainWindowClicked();
    void settingsClicked();
    void tabActivated(int index);
    void updateAllClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QWidget* capsule_;
    QLineEdit* search_;
    QAbstractButton* clear_;
    SymbolButton* refresh_;
    SegmentedControl* tabs_;
    GlassButton* updateAll_;
};

class GlassCapsule;
class TaskCapsule;

class PopoverBottomChrome : public QWidget {
    Q_OBJECT

public:
    // An update of every tool reports one task per tool: past this many
    // capsules the rest is one "另有 N 项任务" line, so the list keeps room.
    static constexpr std::size_t kMaxTaskCapsules = 3;

    explicit PopoverBottomChrome(QWidget* parent = nullptr);

    // In display order; the first kMaxTaskCapsules get a capsule.
    void setTasks(const std::vector<ToolTaskProgress>& tasks);
    void setBanner(const std::optional<QString>& message, bool isError, bool isNotice = false);
    void setFooter(std::size_t runningCount, bool developerMode);

signals:
    void quitClicked();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void updateCapsuleArea();

    QWidget* capsuleArea_;
    QVBoxLayout* capsules_;
    std::vector<TaskCapsule*> tasks_;
    QLabel* moreTasks_;
    QWidget* banner_;
    SymbolLabel* bannerSymbol_;
    QLabel* bannerText_;
    QWidget* footer_;
    StatusPill* runningPill_;
    StatusPill* developerPill_;
};

}  // namespace orvane::app
