#include "app/components/style.hpp"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QTextDocument>

#include "core/text/byte_count.hpp"

namespace orvane::app::style {

namespace {

// Latin text in DejaVu Sans, whose digits all share one advance width (Qt 6.4
// cannot switch on a font's tabular figures); CJK falls back to Noto.
const QStringList& baseFamilies() {
    static const QStringList families{QStringLiteral("Noto Sans CJK SC"), QStringLiteral("DejaVu Sans")};
    return families;
}
// The same two families as baseFamilies in reverse order. Qt tries a family list from the front,
// so digits come from DejaVu Sans whenever it is installed.
const QStringList& digitFamilies() {
    static const QStringList families{QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans CJK SC")};
    return families;
}
const QStringList& monoFamilies() {
    static const QStringList families{QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Noto Sans Mono CJK SC")};
    return families;
}

QColor windowText() { return QApplication::palette().color(QPalette::WindowText); }

}  // namespace

int pixelSize(TextStyle style) {
    switch (style) {
        case TextStyle::title2:
            return 17;
        case TextStyle::title3:
            return 15;
        case TextStyle::body:
            return 13;
        case TextStyle::callout:
            return 12;
        case TextStyle::subheadline:
            return 11;
        case TextStyle::caption:
            return 10;
        case TextStyle::caption2:
            return 10;
    }
    return 13;
}

QFont font(TextStyle style, Weight weight, Digits digits) {
    QFont f;
    switch (digits) {
        case Digits::proportional:
            f.setFamilies(baseFamilies());
            break;
        case Digits::monospacedDigits:
            f.setFamilies(digitFamilies());
            break;
        case Digits::monospaced:
            f.setFamilies(monoFamilies());
            // Steers Qt to a fixed-pitch substitute if neither listed family is installed.
            f.setStyleHint(QFont::Monospace);
            break;
    }
    f.setPixelSize(pixelSize(style));
    switch (weight) {
        case Weight::regular:
            f.setWeight(QFont::Normal);
            break;
        case Weight::medium:
            f.setWeight(QFont::Medium);
            break;
        case Weight::semibold:
            f.setWeight(QFont::DemiBold);
            break;
    }
    return f;
}

// Multiplies the colour's existing opacity instead of replacing it, so calls compound: a colour at
// 0.5 passed with 0.5 comes back at 0.25. The colour arrives by value and the caller's copy stays
// unchanged.
QColor withAlpha(QColor colour, qreal alpha) {
    colour.setAlphaF(static_cast<float>(colour.alphaF() * alpha));
    return colour;
}

QColor foreground(Foreground level) {
    switch (level) {
        case Foreground::primary:
            return windowText();
        case Foreground::secondary:
            return withAlpha(windowText(), 0.55);
        case Foreground::tertiary:
            return withAlpha(windowText(), 0.32);
        case Foreground::quaternary:
            return withAlpha(windowText(), 0.12);
    }
    return windowText();
}

QColor named(Named colour) {
    switch (colour) {
        case Named::green:
            return QColor(0x28, 0xA7, 0x45);
        case Named::orange:
            return QColor(0xF0, 0x8A, 0x00);
        case Named::red:
            return QColor(0xE5, 0x34, 0x2A);
        case Named::accent:
            return QApplication::palette().color(QPalette::Highlight);
        case Named::secondary:
            return foreground(Foreground::secondary);
    }
    return windowText();
}

QColor windowBackground() { return QApplication::palette().color(QPalette::Window); }
QColor controlBackground() { return QApplication::palette().color(QPalette::Base); }
QColor quaternaryFill() { return withAlpha(windowText(), 0.07); }

// Starts from the widget's current palette so the other roles survive. Three roles are set because
// labels, text fields and buttons read different ones, and the colour applies to the disabled and
// inactive states too.
void setTextColor(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, colour);
    p.setColor(QPalette::Text, colour);
    p.setColor(QPalette::ButtonText, colour);
    widget->setPalette(p);
}

void applyText(QLabel* label, TextStyle style, Weight weight, Foreground level, Digits digits) {
    label->setTextFormat(Qt::PlainText);
    label->setFont(font(style, weight, digits));
    setTextColor(label, foreground(level));
}

void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, bool prominent) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // A 1-pixel pen straddles its path. Inset by half a pixel, the edge of a 100 x 40 rectangle at
    // the origin covers whole pixels from 0 to 1 and stays inside the rectangle.
    path.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    const QColor base = prominent ? named(Named::accent) : windowBackground();
    painter.fillPath(path, withAlpha(base, prominent ? 0.88 : 0.82));
    painter.setPen(QPen(withAlpha(windowText(), 0.14), 1.0));
    painter.drawPath(path);
    painter.restore();
}

QString oneLine(const QString& text) {
    QString out = text;
    // Replaces one character by one space, so the length is kept and a CR LF pair becomes two
    // spaces. The loop works on a copy.
    for (QChar& c : out) {
        const auto category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return out;
}

BannerLook bannerLook(bool isError, bool isNotice) {
    if (isNotice) return {QStringLiteral("info.circle"), named(Named::accent)};
    if (isError) return {QStringLiteral("exclamationmark.triangle.fill"), named(Named::orange)};
    return {QStringLiteral("checkmark.circle.fill"), named(Named::green)};
}

QString plainToolTip(const QString& text) {
    // Converting an empty string would give an empty paragraph, which is not an empty string, and
    // Qt would pop up a blank tooltip for it.
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNoWrap);
}

QString byteCount(qint64 bytes) { return QString::fromStdString(text::fileByteCount(bytes)); }

QString shortDateTime(qint64 secondsSinceEpoch) {
    // Takes seconds, not milliseconds, and yields local time.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(secondsSinceEpoch);
    return QLocale().toString(when, QLocale::ShortFormat);
}

}  // namespace orvane::app::style
