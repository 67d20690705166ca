#pragma once
// The app's one table from the visual terms of its design (text styles,
// weights, digit variants, hierarchical foreground styles, named colours,
// glass) to Qt. Sizes are logical pixels. Every view takes its fonts and
// colours from here, so the surfaces look alike and a change is made once.
// Main thread only.

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QPainter;
class QRectF;
class QWidget;

namespace orvane::app::style {

// Text styles, largest first; the pixel sizes follow the desktop defaults the
// design was drawn against (title 2 = 17, title 3 = 15, callout = 12,
// subheadline = 11, caption and caption 2 = 10).
enum class TextStyle { title2, title3, body, callout, subheadline, caption, caption2 };
enum class Weight { regular, medium, semibold };
// Digits: proportional (the default), monospaced digits only (tables of
// numbers that change in place), or the whole text monospaced (paths, ids, logs).
enum class Digits { proportional, monospacedDigits, monospaced };

QFont font(TextStyle style, Weight weight = Weight::regular, Digits digits = Digits::proportional);
int pixelSize(TextStyle style);

// Hierarchical foreground styles: the window text colour at falling opacity.
enum class Foreground { primary, secondary, tertiary, quaternary };
QColor foreground(Foreground level);

// Named colours of the design.
enum class Named { green, orange, red, accent, secondary };
QColor named(Named colour);

// The banner's symbol and its colour: a warning for an error, an information
// sign for a notice, a check for a success.
struct BannerLook {
    QString symbol;
    QColor colour;
};
BannerLook bannerLook(bool isError, bool isNotice);

// The window background (the running dot's ring) and the control background
// (pills, the neutral quit button).
QColor windowBackground();
QColor controlBackground();
// The fourth-level fill behind symbol tiles and log boxes.
QColor quaternaryFill();

// Sets font and text colour of a label in one call; the label shows plain text.
void applyText(QLabel* label, TextStyle style, Weight weight = Weight::regular, Foreground level = Foreground::primary,
               Digits digits = Digits::proportional);
// Recolours a label's text with a named colour (banner symbols, audit marks).
void setTextColor(QWidget* widget, const QColor& colour);

// Glass: a translucent rounded fill over whatever lies behind, with a hairline
// edge. `prominent` tints it with the accent colour.
void paintGlass(QPainter& painter, const QRectF& rect, qreal radius, bool prominent = false);

// Text from outside (catalogs, bundles, git, the audit log, warnings) shown on
// one line: line breaks, tabs and other control characters become spaces.
QString oneLine(const QString& text);

// A tooltip that shows `text` as written: Qt would otherwise render a text
// that looks like markup ("<b>x</b>") as rich text.
QString plainToolTip(const QString& text);

// The file-style byte count the command line prints too.
QString byteCount(qint64 bytes);
// The locale's short date with short time ("2026/3/1 08:00" in zh_CN).
QString shortDateTime(qint64 secondsSinceEpoch);

// A colour with a changed opacity, 0...1.
QColor withAlpha(QColor colour, qreal alpha);

}  // namespace orvane::app::style
