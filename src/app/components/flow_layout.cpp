#include "app/components/flow_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace orvane::app {

namespace {

bool isStretch(QLayoutItem* item) { return item->spacerItem() != nullptr; }

bool isShown(QLayoutItem* item) { return isStretch(item) || !item->isEmpty(); }

}  // namespace

FlowLayout::FlowLayout(QWidget* parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), hSpacing_(horizontalSpacing), vSpacing_(verticalSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addStretch() { addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum)); }

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }

int FlowLayout::count() const { return static_cast<int>(items_.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < count() ? items_[index] : nullptr; }

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= count()) return nullptr;
    invalidate();
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const { return arrange(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (QLayoutItem* item : items_)
        if (!isStretch(item) && isShown(item)) size = size.expandedTo(item->sizeHint());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const {
    int width = 0;
    int height = 0;
    int shown = 0;
    for (QLayoutItem* item : items_) {
        if (isStretch(item) || !isShown(item)) continue;
        const QSize s = item->sizeHint();
        width += s.width();
        height = std::max(height, s.height());
        ++shown;
    }
    if (shown > 1) width += (shown - 1) * hSpacing_;
    const QMargins m = contentsMargins();
    return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

// Lays the items out in `rect` (when `apply`) and returns the height they take.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
    const QRect area = rect.marginsRemoved(contentsMargins());
    const int right = area.x() + area.width();
    int y = area.y();
    int total = 0;
    int first = 0;
    while (first < count()) {
        // One line: as many items as fit, at least one.
        QList<QLayoutItem*> line;
        int used = 0;
        int stretches = 0;
        int height = 0;
        int next = first;
        for (; next < count(); ++next) {
            QLayoutItem* item = items_[next];
            if (!isShown(item)) continue;
            if (isStretch(item)) {
                if (!line.isEmpty()) {
                    line.append(item);
                    ++stretches;
                }
                continue;
            }
            const QSize s = item->sizeHint();
            int items = 0;
            for (QLayoutItem* l : line)
                if (!isStretch(l)) ++items;
            const int needed = used + (items > 0 ? hSpacing_ : 0) + s.width();
            if (items > 0 && area.x() + needed > right) break;
            used = needed;
            height = std::max(height, s.height());
            line.append(item);
        }
        // A stretch that ends a line has nothing to push.
        while (!line.isEmpty() && isStretch(line.back())) {
            line.removeLast();
            --stretches;
        }
        if (line.isEmpty()) break;
        if (apply) {
            const int spare = std::max(0, right - area.x() - used);
            int x = area.x();
            bool placed = false;
            for (QLayoutItem* item : line) {
                if (isStretch(item)) {
                    x += spare / std::max(1, stretches);
                    continue;
                }
                if (placed) x += hSpacing_;
                const QSize s = item->sizeHint();
                const int width = std::min(s.width(), std::max(0, right - x));
                item->setGeometry(QRect(x, y + (height - s.height()) / 2, width, s.height()));
                x += s.width();
                placed = true;
            }
        }
        total += (total > 0 ? vSpacing_ : 0) + height;
        y = area.y() + total + vSpacing_;
        first = next;
    }
    const QMargins m = contentsMargins();
    return total + m.top() + m.bottom();
}

}  // namespace orvane::app
