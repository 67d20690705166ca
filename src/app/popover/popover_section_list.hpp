#pragma once
// The popover's scrolling body: the sections' headers and cards, and the rows
// inside them. Rows are made only for the part of the list near the visible
// area (a list of 1,000 tools builds a few dozen), kept by identity and
// reused; a row whose identity is no longer listed is retired (see
// PopoverToolRow). Cards and separators are painted, not widgets.
// Main thread only.

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "app/popover/popover_model.hpp"
#include "app/popover/popover_tool_row.hpp"

class QLabel;

namespace orvane::app {

class QuitActionButton;

struct SectionSlot {
    QRect header;
    QRect card;
    int firstRow = 0;  // index into the row slots
    int rowCount = 0;
};

struct RowSlot {
    int section = 0;
    int index = 0;  // within the section
    QRect rect;
    QString identity;
};

struct SectionListLayout {
    std::vector<SectionSlot> sections;
    std::vector<RowSlot> rows;
    int height = 0;
};

// Pure geometry of the sections for a list `width` wide.
SectionListLayout layoutSections(const std::vector<PopoverSection>& sections, int width);

class PopoverSectionList : public QWidget {
    Q_OBJECT

public:
    using InputsFor = std::function<RowInputs(const ManagedTool&, bool inRunningGroup)>;

    PopoverSectionList(std::shared_ptr<const RowEnvironment> environment, InputsFor inputsFor,
                       std::function<void()> quitAll, QWidget* parent = nullptr);

    // Replaces what is listed; rows still listed are kept and handed newer inputs.
    void setSections(std::vector<PopoverSection> sections, const EmptyStateTexts& empty);
    // The part of the list the scroll area shows, in this widget's coordinates.
    void setVisibleBand(int top, int height);

    const std::vector<PopoverSection>& sections() const { return sections_; }
    PopoverToolRow* row(const QString& identity) const;
    // Rows made and still listed (shown or parked out of view).
    int liveRowCount() const;
    // Makes sure the row of `identity` exists, scrolling aside (tests, deep links).
    PopoverToolRow* ensureRow(const QString& identity);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    void placeRows();
    void placeRow(const RowSlot& slot);
    void placeHeaders();

    std::shared_ptr<const RowEnvironment> environment_;
    InputsFor inputsFor_;
    std::function<void()> quitAll_;
    std::vector<PopoverSection> sections_;
    SectionListLayout layout_;
    QHash<QString, PopoverToolRow*> rows_;
    std::vector<QWidget*> headers_;
    QWidget* empty_ = nullptr;
    QLabel* emptyTitle_ = nullptr;
    QLabel* emptyDescription_ = nullptr;
    int bandTop_ = 0;
    int bandHeight_ = 600;
};

}  // namespace orvane::app
