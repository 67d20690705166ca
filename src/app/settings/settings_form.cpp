/*
 * Builds the form pieces of the settings tabs and paints their card and switch by hand. A section
 * stacks a header over a card, and rows added to it go into the card's layout, while an event
 * filter on those rows repaints the card when one is shown or hidden. The stepper holds a copy of
 * the stored count and merely announces the value a click asks for; its owner must store that
 * value and hand it back through setStoredValue before the label moves.
 */
#include "app/settings/settings_form.hpp"

#include <QChildEvent>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/components/style.hpp"
#include "app/settings/settings_model.hpp"

namespace orvane::app {

namespace {

// The rounded card behind a section's rows, with hairlines between them.
class FormCard : public QWidget {
public:
    explicit FormCard(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset keeps the outline inside the widget, where it would otherwise be
        // cut at the edges.
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        p.fillPath(path, style::withAlpha(style::controlBackground(), 0.9));
        p.setPen(QPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.1), 0.5));
        p.drawPath(path);
        const QColor line = style::withAlpha(style::foreground(style::Foreground::primary), 0.08);
        bool first = true;
        for (QObject* child : children()) {
            // The card's layout is a child object as well, so the cast is needed to pass over it.
            auto* row = qobject_cast<QWidget*>(child);
            // isHidden tells whether the row itself was hidden, whatever the state of its parents.
            if (row == nullptr || row->isHidden()) continue;
            // The line sits on a row's top edge, inset 10 at both sides. The first row shown gets
            // none, so hiding the top row leaves no stray line there.
            if (!first) p.fillRect(QRectF(10, row->y() - 0.25, width() - 20, 0.5), line);
            first = false;
        }
    }
};

}  // namespace

SwitchButton::SwitchButton(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFocusPolicy(Qt::StrongFocus);
}

// At the 34 × 20 size hint the track is 32 × 18 starting at (1, 1), and the knob is 18 - 4 = 14
// across. Off puts its left edge at 1 + 2 = 3; on puts it at 33 - 2 - 14 = 17, so a gap of 2
// remains at either end.
void SwitchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    p.fillPath(path, isChecked() ? style::named(style::Named::accent) : style::quaternaryFill().darker(110));
    p.setPen(QPen(style::withAlpha(style::foreground(style::Foreground::primary), 0.15), 0.5));
    p.drawPath(path);
    const qreal d = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
}

FormSection::FormSection(const QString& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* header = new QLabel(title, this);
    header->setObjectName(QStringLiteral("sectionHeader"));
    style::applyText(header, style::TextStyle::callout, style::Weight::semibold, style::Foreground::secondary);
    column->addWidget(header);
    card_ = new FormCard(this);
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(0);
    column->addWidget(card_);
}

// Takes both widgets over by reparenting them into the new row, so callers may create them without
// a parent. The returned row is what a caller hides to remove the whole line from the card.
QWidget* FormSection::addRow(QWidget* label, QWidget* control) {
    auto* row = new QWidget(card_);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(12, 8, 12, 8);
    box->setSpacing(10);
    if (label != nullptr) {
        label->setParent(row);
        box->addWidget(label, 1);
    } else {
        // Without a label the stretch takes its place and still pushes the control to the right.
        box->addStretch(1);
    }
    if (control != nullptr) {
        control->setParent(row);
        box->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
    }
    rows_->addWidget(row);
    row->installEventFilter(this);
    return row;
}

// Unlike the two arguments of addRow, `content` must not be null.
QWidget* FormSection::addWideRow(QWidget* content) {
    auto* row = new QWidget(card_);
    auto* box = new QHBoxLayout(row);
    box->setContentsMargins(12, 8, 12, 8);
    content->setParent(row);
    box->addWidget(content, 1);
    rows_->addWidget(row);
    row->installEventFilter(this);
    return row;
}

// Receives events of rows made by addRow and addWideRow. It only watches: the event goes on to the
// base class and still reaches the row.
bool FormSection::eventFilter(QObject* watched, QEvent* event) {
    // Hairlines follow rows that appear and disappear.
    if (event->type() == QEvent::Show || event->type() == QEvent::Hide) card_->update();
    return QWidget::eventFilter(watched, event);
}

QWidget* FormSection::twoLineLabel(const QString& title, const QString& detail, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* first = plainLabel(title, box);
    auto* second = new QLabel(detail, box);
    style::applyText(second, style::TextStyle::caption, style::Weight::regular, style::Foreground::secondary);
    second->setWordWrap(true);
    column->addWidget(first);
    column->addWidget(second);
    return box;
}

QLabel* FormSection::plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    style::applyText(label, style::TextStyle::body);
    return label;
}

BackupsStepper::BackupsStepper(QWidget* parent) : QWidget(parent) {
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(6);
    label_ = new QLabel(this);
    label_->setObjectName(QStringLiteral("backupsStepperLabel"));
    style::applyText(label_, style::TextStyle::body);
    down_ = new QToolButton(this);
    down_->setObjectName(QStringLiteral("backupsStepperDown"));
    down_->setText(QStringLiteral("−"));
    up_ = new QToolButton(this);
    up_->setObjectName(QStringLiteral("backupsStepperUp"));
    up_->setText(QStringLiteral("+"));
    box->addWidget(label_, 1);
    box->addWidget(down_);
    box->addWidget(up_);
    connect(down_, &QToolButton::clicked, this, [this] { step(-1); });
    connect(up_, &QToolButton::clicked, this, [this] { step(+1); });
    // Gives the label and buttons a valid state before the owner supplies a value. With 0, down is
    // disabled and up is enabled, since a step up would land on 1.
    setStoredValue(0);
}

void BackupsStepper::setStoredValue(std::int64_t value) {
    stored_ = value;
    label_->setText(QString::fromStdString(backupsStepperLabel(value)));
    // A button is enabled exactly when its step has a result: at 10 up is off, at 1 down is off,
    // and at 25 down stays on.
    down_->setEnabled(stepBackups(value, -1).has_value());
    up_->setEnabled(stepBackups(value, +1).has_value());
}

void BackupsStepper::step(int delta) {
    // stored_ is left alone here, so a value the owner does not accept never shows in the label.
    if (auto next = stepBackups(stored_, delta)) emit stepped(*next);
}

}  // namespace orvane::app
